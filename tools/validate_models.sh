#!/usr/bin/env bash
# Checks glTF models with the Khronos reference validator (npm package gltf-validator), which
# this script installs into a local folder the first time (nothing global, nothing in the tree):
# an exact version, with package scripts off, so nothing but the validator's own code runs.
#   tools/validate_models.sh [--prefix DIR] [FILE.glb ...]   (default: every assets/models/*.glb)
# Exit 0 when every file has 0 errors, 1 when one has errors, 77 (skipped) when npm or the
# registry cannot be reached.
set -euo pipefail
cd "$(dirname "$0")/.."
VERSION=2.0.0-dev.3.10
prefix=build/gltf-validator
if [ "${1:-}" = "--prefix" ]; then
  prefix=$2
  shift 2
fi
files=("$@")
[ ${#files[@]} -eq 0 ] && files=(assets/models/*.glb)
[ -e "${files[0]}" ] || { echo "validate_models: no .glb files found" >&2; exit 1; }

if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  echo "validate_models: SKIPPED: node/npm are not installed" >&2
  exit 77
fi
if [ ! -f "$prefix/node_modules/gltf-validator/package.json" ]; then
  mkdir -p "$prefix"
  if ! npm install --prefix "$prefix" --no-audit --no-fund --silent --ignore-scripts "gltf-validator@$VERSION" >"$prefix/npm.log" 2>&1; then
    echo "validate_models: SKIPPED: npm could not install gltf-validator@$VERSION (registry unreachable?); see $prefix/npm.log" >&2
    exit 77
  fi
fi

NODE_PATH="$prefix/node_modules" node - "${files[@]}" <<'JS'
const fs = require('fs');
const validator = require('gltf-validator');
(async () => {
  let failed = 0;
  for (const file of process.argv.slice(2)) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {uri: file});
    const i = report.issues;
    console.log(`${file}: ${i.numErrors} errors, ${i.numWarnings} warnings, ${i.numInfos} infos`);
    for (const m of i.messages.filter(m => m.severity === 0))
      console.log(`  error ${m.code} at ${m.pointer || '-'}: ${m.message}`);
    if (i.numErrors > 0) failed++;
  }
  console.log(failed ? `${failed} file(s) with errors` : 'all models valid');
  process.exit(failed ? 1 : 0);
})().catch(e => { console.error(`validate_models: ${e}`); process.exit(1); });
JS
