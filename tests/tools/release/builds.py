"""The two release builds of one commit that the reproducibility test
compares and the signing test builds on: the tracked files copied into two
folders of other names (the second with other file times), each built by
its own tools/release/release.py in another time zone, from the stand-ins.
Run as a program, it makes them afresh in QEL_RELEASE_BUILDS (the ctest
fixture release_builds); with --remove it removes them."""

import os
import shutil
import subprocess
import sys

import fixtures

# Each tree, with the time zone it is built in and the time its files get
# (None: the times of the checkout).
TREES = [("a", "UTC", None), (os.path.join("elsewhere", "another checkout"), "Asia/Shanghai", 978307200)]


def folder():
    path = os.environ.get("QEL_RELEASE_BUILDS")
    if not path:
        raise SystemExit("QEL_RELEASE_BUILDS names no folder for the release builds")
    return path


def trees():
    """The two source trees, in the order they were built."""
    return [os.path.join(folder(), name) for name, _, _ in TREES]


def tracked_files(source):
    result = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True)
    if result.returncode == 0:
        return [name for name in result.stdout.decode().split("\0") if name]
    names = []
    for root, dirs, files in os.walk(source):
        dirs[:] = [d for d in dirs if d not in ("build", "dist", ".git")]
        names += [os.path.relpath(os.path.join(root, f), source) for f in files]
    return names


def copy_tree(source, target, names, times=None):
    for name in names:
        path = os.path.join(source, name)
        if not os.path.isfile(path):
            continue  # removed in the working tree
        os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
        shutil.copy2(path, os.path.join(target, name))
        if times is not None:
            os.utime(os.path.join(target, name), (times, times))


def commit_time(source):
    result = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 and result.stdout.strip() else "1735689600"


def release_environment(**settings):
    """The environment of a release build: none of the signing, delivery or
    URL settings of the caller's, then these."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("QEL_SIGN_") and k not in ("QEL_TIMESTAMP_URL", "QEL_RELEASE_URL", "QEL_USB_VENDOR_ID")}
    env.update(settings)
    return env


def make():
    source = fixtures.SOURCE
    names = tracked_files(source)
    epoch = commit_time(source)
    shutil.rmtree(folder(), ignore_errors=True)
    # Both trees are copied before either is built: the same files, even
    # while the checkout is being edited.
    for (_, _, times), tree in zip(TREES, trees()):
        copy_tree(source, tree, names, times)
    for (_, zone, _), tree in zip(TREES, trees()):
        result = subprocess.run(
            [fixtures.python(), os.path.join(tree, "tools", "release", "release.py"),
             "--jobs", os.environ.get("QEL_TEST_BUILD_JOBS", "2")],
            capture_output=True, text=True, env=release_environment(SOURCE_DATE_EPOCH=epoch, TZ=zone))
        if result.returncode != 0:
            print("the release build in %s failed:\n%s%s" % (tree, result.stdout, result.stderr), file=sys.stderr)
            return 1
        print("built %s" % tree)
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--remove"]:
        shutil.rmtree(folder(), ignore_errors=True)
        sys.exit(0)
    sys.exit(make())
