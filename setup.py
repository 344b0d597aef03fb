"""The part of `pip install .` that pyproject.toml cannot say: the library
is built by CMake and copied into the package, beside __init__.py, where
the package looks first. The wheel is therefore tied to the platform."""

import os
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))


class build_with_library(build_py):
    def run(self):
        super().run()
        build = os.path.join(os.path.dirname(os.path.abspath(self.build_lib)), "quarlen-cmake")
        subprocess.check_call(["cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                               "-DQUARLEN_TESTS=OFF"])
        subprocess.check_call(["cmake", "--build", build, "--target", "quarlen",
                               "-j", str(os.cpu_count() or 1)])
        target = os.path.join(self.build_lib, "quarlen", "libquarlen.so.1")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        # The real file, not the SONAME link: a wheel keeps no links.
        shutil.copyfile(os.path.realpath(os.path.join(build, "libquarlen.so.1")), target)


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True  # a platform wheel: the package holds a shared library


# Not setuptools' usual build/: that is where the README's CMake build goes.
setup(cmdclass={"build_py": build_with_library}, distclass=BinaryDistribution,
      options={"build": {"build_base": "build-pip"}})
