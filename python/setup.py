"""Builds the zelk package: the codec's shared library, made by CMake from
the checkout this folder is part of, goes into the package beside the
ctypes binding that loads it.

    python3 -m venv --system-site-packages venv   # Debian's python3
    venv/bin/pip install --no-build-isolation ./python

CMAKE_BUILD_PARALLEL_LEVEL sets how many compilers run at once.
"""
import os
import re
import shutil
import subprocess

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(HERE)
LIBRARY = "libzelk.so.1"


def project_version():
    path = os.path.join(CHECKOUT, "CMakeLists.txt")
    if not os.path.exists(path):
        raise SystemExit(
            "zelk: the package builds from a checkout: %s is missing "
            "(install it with pip install ./python from the checkout)" % path)
    with open(path) as cmake:
        return re.search(r"project\(zelk VERSION ([0-9.]+)", cmake.read()).group(1)


class BuildWithCodec(build_py):
    """The Python files, and the shared library that CMake builds."""

    def run(self):
        super().run()
        build = os.path.join(os.path.abspath(self.get_finalized_command("build").build_temp),
                             "codec")
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.check_call([
            "cmake", "-S", CHECKOUT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
            "-DBUILD_SHARED_LIBS=ON", "-DZELK_TESTS=OFF", "-DZELK_BENCH=OFF"])
        subprocess.check_call(["cmake", "--build", build, "--target", "zelkcodec", "-j", jobs])
        target = os.path.join(self.build_lib, "zelk", LIBRARY)
        shutil.copyfile(os.path.realpath(os.path.join(build, LIBRARY)), target)


class BinaryDistribution(Distribution):
    """The wheel holds a compiled library: it is for this platform only."""

    def has_ext_modules(self):
        return True


setup(
    name="zelk",
    version=project_version(),
    description="Block-sorting file archiver: the zelk library's Python binding",
    packages=["zelk"],
    python_requires=">=3.8",
    cmdclass={"build_py": BuildWithCodec},
    distclass=BinaryDistribution,
    zip_safe=False,
)
