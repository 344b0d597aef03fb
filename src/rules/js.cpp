// Whether an object's dictionary names JavaScript.
#include <cstring>

#include "base/base.h"
#include "model/model.h"
#include "rules/rules.h"

namespace quarlen {

int obj_has_js(const doc *d, const obj_entry *entry)
{
    char *text = get_obj_dict_text(d, entry);
    if (!text)
        return 0;
    int64_t len = (int64_t)strlen(text);
    span t = {text, len};
    int found = find_name(t, 0, "JavaScript") >= 0 || find_name(t, 0, "JS") >= 0;
    mem_free(text);
    return found;
}

} // namespace quarlen
