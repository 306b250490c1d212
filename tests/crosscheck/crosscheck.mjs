// Signs the same verification blocks as our signer with @noble/curves (RFC 6979, low-S,
// no extra entropy) and compares the Base64 DER texts byte for byte. Usage:
//   node crosscheck.mjs <program that prints our signatures as JSON lines>
import { execFileSync } from 'node:child_process';

let secp256k1, blake2b;
try {
  ({ secp256k1 } = await import('@noble/curves/secp256k1.js'));
  ({ blake2b } = await import('@noble/hashes/blake2.js'));
} catch (e) {
  console.error(`crosscheck: @noble packages are missing (${e.code ?? e.message}); ` +
    'install them with "npm ci" in tests/crosscheck (scripts/test.sh does)');
  process.exit(1);
}

const program = process.argv[2];
if (!program) {
  console.error('usage: node crosscheck.mjs <signature printer>');
  process.exit(2);
}

const n = 0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141n;
const encoder = new TextEncoder();
const hashedFields = ['version', 'primeChainId', 'primeBlockId', 'primeBlockProof', 'timestamp',
  'verifierPublicKey'];

const lines = execFileSync(program, { encoding: 'utf8' }).trim().split('\n');
let failures = 0;
for (const line of lines) {
  const { key, publicKey: ourPublicKey, block, signature } = JSON.parse(line);
  const secretKey = Uint8Array.from(Buffer.from(key, 'hex'));
  const digest = blake2b(encoder.encode(hashedFields.map((f) => block[f]).join('')), { dkLen: 32 });
  const digestHex = Buffer.from(digest).toString('hex');
  // Strict RFC 6979 signers seed with the digest reduced modulo n, which only differs for
  // digests at or above n; none of the fixed blocks has one.
  if (BigInt('0x' + digestHex) >= n) {
    console.error(`crosscheck: digest ${digestHex} is not below n; choose another block`);
    failures++;
    continue;
  }
  const publicKey = Buffer.from(secp256k1.getPublicKey(secretKey, true)).toString('hex');
  const theirs = Buffer.from(secp256k1.sign(digest, secretKey,
    { prehash: false, lowS: true, extraEntropy: false, format: 'der' })).toString('base64');
  const verifies = secp256k1.verify(Buffer.from(signature, 'base64'), digest,
    secp256k1.getPublicKey(secretKey), { prehash: false, format: 'der' });
  if (theirs !== signature || publicKey !== ourPublicKey || !verifies) {
    console.error(`crosscheck: mismatch for key ${key}, digest ${digestHex}\n` +
      `  ours   ${signature} (${ourPublicKey})\n  theirs ${theirs} (${publicKey})`);
    failures++;
  }
}
console.log(`crosscheck: ${lines.length - failures} of ${lines.length} signatures agree`);
process.exit(failures === 0 && lines.length > 0 ? 0 : 1);
