#!/usr/bin/python3
"""Makes a Tallivo update release: the package archive, its minisign signature and the manifest.

  make_release.py package --tree DIR --version 2.1.0 --secret-key KEY --out DIR
                          --base-url https://updates.example.com/tallivo/ [--notes-file FILE]
                          [--platform linux-x86_64] [--archive ready.tar.gz] [--legacy]
  make_release.py pubkey-setting minisign.pub [next.pub]  # the value for -DTALLIVO_UPDATE_PUBKEY

`package` packs the install tree DIR (bin/tallivo, share/tallivo/...) under one top folder
tallivo-<version>-<platform> into tallivo-<version>-<platform>.tar.gz (or takes --archive, e.g.
the archive `cpack -G TGZ` made), signs it with the `minisign` tool, and writes (or extends, for
another platform of the same version) the manifest latest.json in --out. Publish the contents of
--out at --base-url.
"""

import argparse
import base64
import datetime
import json
import os
import shutil
import subprocess
import sys
import tarfile


def pack(tree, archive, top):
    """A gzip'd tar of `tree` under `top`, in a stable order, owned by root, modes kept."""
    if not os.path.isfile(os.path.join(tree, "bin", "tallivo")):
        sys.exit(f"{tree} is not an install tree: bin/tallivo is missing")

    def clean(info):
        info.uid = info.gid = 0
        info.uname = info.gname = "root"
        return info

    with tarfile.open(archive, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        tar.add(tree, arcname=top, recursive=False, filter=clean)
        for root, dirs, files in os.walk(tree):
            dirs.sort()
            for name in sorted(dirs) + sorted(files):
                path = os.path.join(root, name)
                arc = os.path.join(top, os.path.relpath(path, tree))
                tar.add(path, arcname=arc, recursive=False, filter=clean)


def sign(archive, secret_key, trusted_comment, legacy):
    sig = archive + ".minisig"
    cmd = ["minisign", "-S", "-s", secret_key, "-m", archive, "-x", sig, "-t", trusted_comment]
    if legacy:
        cmd.insert(2, "-l")
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    with open(sig, encoding="utf-8") as f:
        return f.read()


def package(args):
    if shutil.which("minisign") is None:
        sys.exit("the minisign tool is needed (apt-get install minisign)")
    os.makedirs(args.out, exist_ok=True)
    name = f"tallivo-{args.version}-{args.platform}"
    archive = os.path.join(args.out, name + ".tar.gz")
    if args.archive:
        if os.path.abspath(args.archive) != os.path.abspath(archive):
            shutil.copyfile(args.archive, archive)
    else:
        pack(args.tree, archive, name)

    date = args.date or datetime.datetime.now(datetime.timezone.utc).strftime(
        "%Y-%m-%dT%H:%M:%SZ")
    size = os.path.getsize(archive)
    # The updater refuses a package whose signed comment does not name the version, platform
    # and size the manifest offers it as, so a package cannot be replayed under another entry.
    signature = sign(archive, args.secret_key,
                     f"tallivo {args.version} {args.platform} {os.path.basename(archive)} {size}",
                     args.legacy)

    manifest_path = os.path.join(args.out, args.manifest_name)
    manifest = {}
    if os.path.exists(manifest_path):
        with open(manifest_path, encoding="utf-8") as f:
            manifest = json.load(f)
        if manifest.get("version") != args.version:
            manifest = {}
    notes = manifest.get("notes", "")
    if args.notes_file:
        with open(args.notes_file, encoding="utf-8") as f:
            notes = f.read().rstrip("\n")
    platforms = manifest.get("platforms", {})
    base = args.base_url if args.base_url.endswith("/") else args.base_url + "/"
    platforms[args.platform] = {"url": base + os.path.basename(archive), "signature": signature,
                                "size": size}
    manifest = {"version": args.version, "notes": notes, "date": date, "platforms": platforms}
    tmp = manifest_path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=2, ensure_ascii=False)
        f.write("\n")
    os.replace(tmp, manifest_path)
    print(archive)
    print(manifest_path)


def pubkey_setting(args):
    keys = []
    for path in args.pubkey:
        with open(path, "rb") as f:
            keys.append(base64.b64encode(f.read()).decode("ascii"))
    print(" ".join(keys))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("package", help="make, sign and publish one platform's package")
    source = p.add_mutually_exclusive_group(required=True)
    source.add_argument("--tree", help="the install tree to pack")
    source.add_argument("--archive", help="an archive already made (e.g. by cpack -G TGZ)")
    p.add_argument("--version", required=True)
    p.add_argument("--secret-key", required=True, help="minisign secret key file")
    p.add_argument("--out", required=True, help="folder to publish")
    p.add_argument("--base-url", required=True, help="where --out will be served from")
    p.add_argument("--platform", default="linux-x86_64")
    p.add_argument("--notes-file", help="release notes (plain text, line breaks kept)")
    p.add_argument("--date", help="release date (default: now, UTC)")
    p.add_argument("--manifest-name", default="latest.json")
    p.add_argument("--legacy", action="store_true", help="sign in minisign's legacy format")
    p.set_defaults(run=package)
    k = sub.add_parser("pubkey-setting",
                       help="print the CMake value for one or more minisign public keys "
                            "(the current release key first, then the next one)")
    k.add_argument("pubkey", nargs="+")
    k.set_defaults(run=pubkey_setting)
    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
