"""The build backend of the brindlow package (PEP 517), on the standard
library alone: a wheel of the package with libbrindlow inside it, under the
platform tag the library earns, and the sdist of the whole source tree.

pip calls it from a checkout or from the sdist, and builds the library with
CMake first (cmake, a C++20 compiler, and on Linux nettle and zlib for the
configure step). The wheel preset (cmake/wheel.cmake) calls it as a program
with a library it built itself:

    python3 python/build_backend.py wheel OUT_FOLDER LIBRARY [PLATFORM_TAG]
    python3 python/build_backend.py sdist OUT_FOLDER

Both archives are the same bytes from the same commit: their files in
order, dated SOURCE_DATE_EPOCH (else the last commit), owned by nobody.
"""

from __future__ import annotations

import base64
import gzip
import hashlib
import io
import os
import platform
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from typing import Any, Dict, List, Mapping, Optional, Tuple

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = os.path.join(ROOT, "python", "brindlow")
# The libraries a manylinux wheel may need of the system, and no others.
SYSTEM_LIBRARIES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1",
                    "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1"}


def _project() -> Dict[str, Any]:
    try:
        import tomllib
    except ImportError:  # before Python 3.11
        import tomli as tomllib  # type: ignore[no-redef]
    with open(os.path.join(ROOT, "pyproject.toml"), "rb") as f:
        project: Dict[str, Any] = tomllib.load(f)["project"]
    return project


def _epoch() -> int:
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        out = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"],
                             capture_output=True, text=True, check=True).stdout
        return int(out.strip())
    except (OSError, subprocess.CalledProcessError, ValueError):
        return int(os.stat(os.path.join(ROOT, "pyproject.toml")).st_mtime)


def _metadata(project: Mapping[str, Any]) -> str:
    lines = ["Metadata-Version: 2.1", "Name: %s" % project["name"],
             "Version: %s" % project["version"], "Summary: %s" % project["description"],
             "Requires-Python: %s" % project["requires-python"],
             "License: %s" % project["license"]["text"]]
    lines += ["Classifier: %s" % c for c in project.get("classifiers", [])]
    return "\n".join(lines) + "\n"


def _library_name(path: str) -> str:
    return "brindlow.dll" if path.lower().endswith(".dll") else "libbrindlow.so.1"


def platform_tag(library: str) -> str:
    """The tag a library earns: win_amd64 for a 64-bit DLL; on Linux
    manylinux_2_N for the newest glibc symbol version it needs, where it
    needs no library beyond glibc's own (objdump tells), else linux_ARCH."""
    machine = platform.machine().lower() or "x86_64"
    if library.lower().endswith(".dll"):
        return "win_amd64"
    plain = "linux_%s" % machine
    objdump = shutil.which("objdump")
    if objdump is None:
        return plain
    dynamic = subprocess.run([objdump, "-p", library], capture_output=True, text=True).stdout
    needed = set(re.findall(r"NEEDED\s+(\S+)", dynamic))
    if not needed <= SYSTEM_LIBRARIES:
        return plain
    symbols = subprocess.run([objdump, "-T", library], capture_output=True, text=True).stdout
    versions = [tuple(int(n) for n in v.split(".")) for v in re.findall(r"GLIBC_(\d+\.\d+)\b",
                                                                      symbols)]
    if not versions:
        return plain
    major, minor = max(versions)[:2]
    return "manylinux_%d_%d_%s" % (major, minor, machine)


def _zip_info(name: str, epoch: int, mode: int = 0o644) -> zipfile.ZipInfo:
    import time
    info = zipfile.ZipInfo(name, time.gmtime(max(epoch, 315532800))[:6])
    info.external_attr = (0o100000 | mode) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (name, digest, len(data))


def make_wheel(out: str, library: str, tag: Optional[str] = None) -> str:
    """Writes the wheel of the package with library inside it into out;
    returns its file name."""
    project = _project()
    name, version = project["name"], project["version"]
    plat = tag or platform_tag(library)
    wheel_name = "%s-%s-py3-none-%s.whl" % (name, version, plat)
    info = "%s-%s.dist-info" % (name, version)
    files: List[Tuple[str, bytes, int]] = []
    for source in ("__init__.py", "py.typed"):
        with open(os.path.join(PACKAGE, source), "rb") as f:
            files.append(("brindlow/" + source, f.read(), 0o644))
    with open(library, "rb") as f:
        files.append(("brindlow/" + _library_name(library), f.read(), 0o755))
    with open(os.path.join(ROOT, "LICENSE"), "rb") as f:
        files.append((info + "/LICENSE", f.read(), 0o644))
    files.append((info + "/METADATA", _metadata(project).encode(), 0o644))
    files.append((info + "/WHEEL", ("Wheel-Version: 1.0\nGenerator: brindlow build_backend\n"
                                    "Root-Is-Purelib: false\nTag: py3-none-%s\n" % plat).encode(),
                  0o644))
    files.append((info + "/top_level.txt", b"brindlow\n", 0o644))
    record = "".join(_record_line(n, d) + "\n" for n, d, _ in files) + info + "/RECORD,,\n"
    files.append((info + "/RECORD", record.encode(), 0o644))
    epoch = _epoch()
    os.makedirs(out, exist_ok=True)
    with zipfile.ZipFile(os.path.join(out, wheel_name), "w") as z:
        for n, d, mode in files:
            z.writestr(_zip_info(n, epoch, mode), d)
    return wheel_name


def _source_files() -> List[str]:
    """The files of the source tree: git's, in a checkout; else every file
    below the root but what builds leave."""
    if os.path.isdir(os.path.join(ROOT, ".git")) or os.path.isfile(os.path.join(ROOT, ".git")):
        listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], capture_output=True,
                                check=True).stdout
        return sorted(n for n in listed.decode().split("\0")
                      if n and os.path.isfile(os.path.join(ROOT, n)))
    found = []
    for folder, dirs, names in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d not in ("build", "node_modules", "__pycache__")]
        found += [os.path.relpath(os.path.join(folder, n), ROOT) for n in names
                  if n != "PKG-INFO"]
    return sorted(f.replace(os.sep, "/") for f in found)


def make_sdist(out: str) -> str:
    """Writes the sdist, the whole source tree with its PKG-INFO, into out;
    returns its file name."""
    project = _project()
    base = "%s-%s" % (project["name"], project["version"])
    epoch = _epoch()
    os.makedirs(out, exist_ok=True)
    name = base + ".tar.gz"

    def add(tar: tarfile.TarFile, arcname: str, data: bytes, mode: int) -> None:
        entry = tarfile.TarInfo(base + "/" + arcname)
        entry.size, entry.mtime, entry.mode = len(data), epoch, mode
        entry.uid = entry.gid = 0
        entry.uname = entry.gname = ""
        tar.addfile(entry, io.BytesIO(data))

    with open(os.path.join(out, name), "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=epoch) as zipped:
            with tarfile.open(fileobj=zipped,  # type: ignore[arg-type]
                              mode="w", format=tarfile.PAX_FORMAT) as tar:
                add(tar, "PKG-INFO", _metadata(project).encode(), 0o644)
                for relative in _source_files():
                    path = os.path.join(ROOT, relative)
                    with open(path, "rb") as f:
                        data = f.read()
                    add(tar, relative, data, 0o755 if os.access(path, os.X_OK) else 0o644)
    return name


def _build_library(work: str) -> str:
    """libbrindlow built with CMake from the source tree, for a wheel that
    pip makes; returns its path."""
    build = os.path.join(work, "build")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DBRINDLOW_TESTS=OFF"], check=True, stdout=sys.stderr)
    subprocess.run(["cmake", "--build", build, "--target", "brindlow_library", "--parallel",
                    "--config", "RelWithDebInfo"], check=True, stdout=sys.stderr)
    for folder, _, names in os.walk(build):
        for n in names:
            if n in ("libbrindlow.so.1", "brindlow.dll"):
                return os.path.realpath(os.path.join(folder, n))  # the file, not its link
    raise RuntimeError("the build made no libbrindlow")


# PEP 517.
def build_wheel(wheel_directory: str, config_settings: Optional[Dict[str, Any]] = None,
                metadata_directory: Optional[str] = None) -> str:
    settings = config_settings or {}
    library = settings.get("library") or os.environ.get("BRINDLOW_WHEEL_LIBRARY")
    if library:
        return make_wheel(wheel_directory, library, settings.get("platform"))
    with tempfile.TemporaryDirectory(prefix="brindlow-wheel-") as work:
        return make_wheel(wheel_directory, _build_library(work), settings.get("platform"))


def prepare_metadata_for_build_wheel(metadata_directory: str,
                                     config_settings: Optional[Dict[str, Any]] = None) -> str:
    project = _project()
    info = "%s-%s.dist-info" % (project["name"], project["version"])
    os.makedirs(os.path.join(metadata_directory, info), exist_ok=True)
    with open(os.path.join(metadata_directory, info, "METADATA"), "w") as f:
        f.write(_metadata(project))
    return info


def build_sdist(sdist_directory: str, config_settings: Optional[Dict[str, Any]] = None) -> str:
    return make_sdist(sdist_directory)


def get_requires_for_build_wheel(config_settings: Optional[Dict[str, Any]] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[Dict[str, Any]] = None) -> List[str]:
    return []


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "wheel":
        print(make_wheel(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None))
    elif len(sys.argv) == 3 and sys.argv[1] == "sdist":
        print(make_sdist(sys.argv[2]))
    else:
        sys.exit(__doc__)
