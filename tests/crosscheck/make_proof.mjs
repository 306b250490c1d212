// Writes a proof file of the validator-proof/1 format on standard output, made from the
// README's "Proof format" alone with @noble/curves and @noble/hashes (a fixed test key, a
// stretch of four signatures), so that the tests can check that what another program
// makes holds for `validatorctl verify-proof`. Usage: node make_proof.mjs > FILE
import { secp256k1 } from '@noble/curves/secp256k1.js';
import { blake2b } from '@noble/hashes/blake2.js';
import { sha256 } from '@noble/hashes/sha2.js';
const key = Uint8Array.from(Buffer.from('c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721', 'hex'));
const pub = Buffer.from(secp256k1.getPublicKey(key, true)).toString('hex');
const chainPub = Buffer.from(secp256k1.getPublicKey(Uint8Array.from(Buffer.from('00'.repeat(31) + '03', 'hex')), true));
const alphabet = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz';
let n = BigInt('0x' + chainPub.toString('hex')), b58 = '';
while (n > 0n) { b58 = alphabet[Number(n % 58n)] + b58; n /= 58n; }
// Signs BLAKE2b-256 of the joined texts, as verification blocks are signed.
const sign = (fields) => Buffer.from(secp256k1.sign(blake2b(new TextEncoder().encode(fields.join('')), { dkLen: 32 }), key, { prehash: false, lowS: true, format: 'der' })).toString('base64');
const block = { version: '1', primeChainId: b58, primeBlockId: 'block-1', zrId: sign(['x']), timestamp: '1767000000', verifierPublicKey: pub };
block.verifierSignature = sign([block.version, block.primeChainId, block.primeBlockId, block.zrId, block.timestamp, block.verifierPublicKey]);
const before = [sign(['a'])], after = [sign(['b']), sign(['c'])];
const digest = Buffer.from(sha256(new TextEncoder().encode([...before, block.verifierSignature, ...after].join('')))).toString('hex');
const proof = { format: 'validator-proof/1', verificationBlock: block, verifierPublicKey: pub,
  anchor: { chain: 'eth', chainId: '11155111', transactionHash: '0x' + 'ab'.repeat(32), block: '42', digest },
  stretch: { before, after } };
process.stdout.write(JSON.stringify(proof) + '\n');
