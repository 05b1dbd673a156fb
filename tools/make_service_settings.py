#!/usr/bin/env python3
"""Writes assets/services.json with freshly generated example values for the
outside clients' settings. A real build replaces them with its own (or sets the
SOULROPE_* environment variables, which take precedence)."""
import json
import os
import secrets
import string

key_chars = string.ascii_letters + string.digits + "-_"
settings = {
    "adSdkKey": "".join(secrets.choice(key_chars) for _ in range(86)),
    "interstitialUnitId": secrets.token_hex(8),
    "rewardedUnitId": secrets.token_hex(8),
    "attributionAppToken": "".join(secrets.choice(string.ascii_lowercase + string.digits) for _ in range(12)),
}
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "services.json")
with open(out, "w") as f:
    json.dump(settings, f, indent=1)
    f.write("\n")
print("wrote", os.path.normpath(out))
