// The decoder against the plain reference decoder of the tests: the same
// result and the same bytes for every input and every output capacity,
// with buffers of exactly the sizes given so that any access outside them
// is caught.
#include <cstdint>
#include <cstring>
#include <memory>

#include "harness.h"
#include "inflate/inflate.h"
#include "inflate_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    // The first three bytes choose a capacity of up to 1 MiB; the rest is
    // the zlib stream.
    int64_t cap = (int64_t)(data[0] | data[1] << 8 | (data[2] & 0x0f) << 16);
    const uint8_t *in = data + 3;
    int64_t in_len = (int64_t)size - 3;

    std::unique_ptr<uint8_t[]> src(new uint8_t[in_len > 0 ? in_len : 1]);
    if (in_len > 0)
        memcpy(src.get(), in, (size_t)in_len);
    std::unique_ptr<uint8_t[]> dst(new uint8_t[cap > 0 ? cap : 1]);
    int64_t len = -77;
    int rc = quarlen::inflate_decompress(src.get(), in_len, dst.get(), cap, &len);
    FUZZ_CHECK(rc == 0 || rc == -1);
    FUZZ_CHECK(len >= 0 && len <= cap);
    if (rc != 0)
        FUZZ_CHECK(len == 0);

    inflate_ref::result ref = inflate_ref::decompress(src.get(), in_len, cap);
    FUZZ_CHECK(ref.rc == rc);
    if (rc == 0) {
        FUZZ_CHECK((int64_t)ref.out.size() == len);
        FUZZ_CHECK(len == 0 || memcmp(ref.out.data(), dst.get(), (size_t)len) == 0);
    }
    return 0;
}
