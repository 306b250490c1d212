// An independent checker of the proof files of `validatorctl proof`, written from the
// README's "Proof format" alone (steps 1 and 2; the chain step needs a node). Usage:
//   node verify_proof.mjs FILE...
// Prints "ok FILE" or "FAIL FILE: reason" per file; exit status 0 when every file holds.
import { readFileSync } from 'node:fs';

let secp256k1, blake2b, sha256;
try {
  ({ secp256k1 } = await import('@noble/curves/secp256k1.js'));
  ({ blake2b } = await import('@noble/hashes/blake2.js'));
  ({ sha256 } = await import('@noble/hashes/sha2.js'));
} catch (e) {
  console.error(`verify_proof: @noble packages are missing (${e.code ?? e.message}); ` +
    'install them with "npm ci" in tests/crosscheck (scripts/test.sh does)');
  process.exit(1);
}

const utf8 = new TextEncoder();
const hex = (bytes) => Buffer.from(bytes).toString('hex');
const chainIds = { eth: ['1', '11155111'], base: ['8453', '84532'], bnb: ['56', '97'], btc: ['0', '1'] };

function check(proof) {
  if (proof.format !== 'validator-proof/1') return 'format';
  const b = proof.verificationBlock;
  if (!/^0[23][0-9a-f]{64}$/.test(proof.verifierPublicKey)) return 'verifierPublicKey';
  if (b.verifierPublicKey !== proof.verifierPublicKey) return 'verificationBlock.verifierPublicKey';
  if (!(chainIds[proof.anchor.chain] ?? []).includes(proof.anchor.chainId)) return 'anchor.chainId';
  // 0. The shapes that keep characters from moving between the hashed fields.
  const canonicalBase64 = (t) => typeof t === 'string' && /^[A-Za-z0-9+/]*={0,2}$/.test(t) &&
    t.length % 4 === 0 && Buffer.from(t, 'base64').toString('base64') === t;
  if (b.version !== '1') return 'verificationBlock.version';
  if (!/^(0|[1-9][0-9]*)$/.test(b.timestamp)) return 'verificationBlock.timestamp';
  if (!canonicalBase64(b.zrId)) return 'verificationBlock.zrId';
  if (!canonicalBase64(b.verifierSignature)) return 'verificationBlock.verifierSignature';
  for (const s of [...proof.stretch.before, ...proof.stretch.after]) {
    if (!canonicalBase64(s)) return 'stretch';
  }
  if (!/^(0x)?[0-9a-f]{64}$/.test(proof.anchor.transactionHash)) return 'anchor.transactionHash';
  // 1. BLAKE2b-256 over the six fields, the signature over those 32 bytes as they are.
  const fields = [b.version, b.primeChainId, b.primeBlockId, b.zrId, b.timestamp, b.verifierPublicKey];
  const message = blake2b(utf8.encode(fields.join('')), { dkLen: 32 });
  let signed = false;
  try {
    signed = secp256k1.verify(Buffer.from(b.verifierSignature, 'base64'), message,
      Buffer.from(proof.verifierPublicKey, 'hex'), { prehash: false, format: 'der', lowS: false });
  } catch (e) {
    return `verificationBlock.verifierSignature (${e.message})`;
  }
  if (!signed) return 'the signature does not verify';
  // 2. SHA-256 over before, the block's signature, after.
  const stretch = [...proof.stretch.before, b.verifierSignature, ...proof.stretch.after];
  const digest = hex(sha256(utf8.encode(stretch.join(''))));
  if (digest !== proof.anchor.digest) return `anchor.digest (the stretch gives ${digest})`;
  return null;
}

const files = process.argv.slice(2);
if (files.length === 0) {
  console.error('usage: node verify_proof.mjs FILE...');
  process.exit(2);
}
let failed = 0;
for (const file of files) {
  let reason;
  try {
    reason = check(JSON.parse(readFileSync(file, 'utf8')));
  } catch (e) {
    reason = `unreadable (${e.message})`;
  }
  console.log(reason ? `FAIL ${file}: ${reason}` : `ok ${file}`);
  if (reason) failed++;
}
process.exit(failed === 0 ? 0 : 1);
