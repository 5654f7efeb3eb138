"""The Python package nimbral (python/nimbral): its pure-Python files, and
its extension built by CMake, the library's own build, for the Python that
runs this file. The version is the one CMakeLists.txt gives the project."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    """The version in CMakeLists.txt's project(), written nowhere else."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as cmake_lists:
        found = re.search(r"project\(nimbral\s+VERSION\s+([0-9.]+)", cmake_lists.read())
    if not found:
        sys.exit("setup.py: no project version in CMakeLists.txt")
    return found.group(1)


class CMakeBuild(build_ext):
    """Builds the extension with CMake: the library's sources, its choice
    of vector code per processor and its warnings, as the tool is built."""

    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = [
            "cmake", "-S", ROOT, "-B", build,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DBUILD_TESTING=OFF",
            "-DNIMBRAL_PYTHON=" + sys.executable,
        ]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build, "--target", "nimbral_python",
                        "--parallel", str(os.cpu_count() or 1)], check=True)
        built = os.path.join(build, "python", "nimbral", os.path.basename(self.get_ext_filename(ext.name)))
        if not os.path.exists(built):
            sys.exit("setup.py: CMake built no %s (is %s's Python.h installed?)" % (built, sys.executable))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


with open(os.path.join(ROOT, "python", "README.md"), encoding="utf-8") as readme:
    long_description = readme.read()

setup(
    name="nimbral",
    version=project_version(),
    description="Title lines for two-line element (TLE) files from a magnitude file",
    long_description=long_description,
    long_description_content_type="text/markdown",
    author="the nimbral developers",
    license="MIT",
    python_requires=">=3.8",
    packages=["nimbral"],
    package_dir={"": "python"},
    package_data={"nimbral": ["py.typed", "_nimbral.pyi"]},
    ext_modules=[Extension("nimbral._nimbral", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # build/ is the CMake presets' own.
    options={"build": {"build_base": "build-python"}},
    zip_safe=False,
    classifiers=[
        "License :: OSI Approved :: MIT License",
        "Programming Language :: C++",
        "Programming Language :: Python :: 3",
        "Topic :: Scientific/Engineering :: Astronomy",
        "Typing :: Typed",
    ],
)
