#!/usr/bin/env python3
"""curl configs for the peer's uploads, one block per file (an upload URL takes one upload at a
time). `sessions PORT CA ANSWERS CREDENTIAL CONFIG FILES...` asks the service for one upload
session per file, each answer going to ANSWERS/<name>.json; `uploads CA ANSWERS CONFIG FILES...`
turns those answers into one upload per file."""
import json
import os
import sys


def session_block(port, ca, answers, credential, path):
    name = path.rsplit("/", 1)[-1]
    body = json.dumps({"directory": "/Storage/curl", "fileName": name, "size": os.path.getsize(path)})
    return (f'url = "https://app.ferrylane.localhost:{port}/api/storage/upload-session"\ncacert = "{ca}"\n'
            f'header = "Authorization: Bearer {credential}"\nheader = "Content-Type: application/json"\n'
            f'data = {json.dumps(body)}\noutput = "{answers}/{name}.json"\n')


def upload_block(ca, answers, path):
    with open(f"{answers}/{path.rsplit('/', 1)[-1]}.json") as answer:
        reply = json.load(answer)
    return (f'url = "{reply["uploadUrl"]}"\nupload-file = "{path}"\nrequest = "POST"\ncacert = "{ca}"\n'
            f'header = "Authorization: {reply["authorizationToken"]}"\nheader = "X-Bz-File-Name: {reply["fileName"]}"\n'
            f'header = "X-Bz-Content-Sha1: do_not_verify"\noutput = "/dev/null"\n')


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "sessions":
        port, ca, answers, credential, config = args[:5]
        blocks = [session_block(port, ca, answers, credential, path) for path in args[5:]]
    elif mode == "uploads":
        ca, answers, config = args[:3]
        blocks = [upload_block(ca, answers, path) for path in args[3:]]
    else:
        sys.exit(f"unknown mode {mode}")
    with open(config, "w") as out:
        out.write("next\n".join(block + "fail\nsilent\nshow-error\n" for block in blocks))


if __name__ == "__main__":
    main()
