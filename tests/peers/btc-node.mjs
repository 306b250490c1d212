#!/usr/bin/env node
// A fake Bitcoin Core node for the tests: it speaks Core's JSON-RPC over HTTP as Core does
// for a "1.0" request (every reply carries both "result" and "error"; an RPC error comes
// with HTTP 500, 404 for an unknown method, 400 for an invalid request; a wrong login gets
// 401 with an empty body after a pause of 250 ms) and runs a small chain with one wallet
// whose transactions are real: built, funded, signed (P2WPKH) and checked with
// @scure/btc-signer, so a test can decode exactly what a client sent.
//
// Like a node without -txindex (the default), getrawtransaction finds a transaction only
// while it is in the mempool and answers -5 once it is mined; its verbose answer has no
// "blockheight". gettransaction (a wallet call) has "blockheight" once mined and a
// negative "confirmations" once the transaction conflicts with one in the chain.
//
// Usage: node btc-node.mjs --user USER --password PASSWORD [--port 0] [--host 127.0.0.1]
// Prints "btc-node listening on HOST:PORT" once it serves. SIGTERM or SIGINT stop it.
//
// Tests steer it through POST /control/<command> with a JSON object, answered with JSON
// (no login needed; RPC requests never reach these paths):
//   mine {"blocks": n}          mines n blocks, the mempool into the first; {"height", "hashes"}
//   conflict {"txid"}           mines a wallet transaction that double-spends the inputs of
//                               the mempool transaction txid; {"txid": the conflicting one}
//   config {...}                any of: "relayfee" (the raw JSON served as relayfee, e.g.
//                               "0.00001000", "\"0.00001000\"", "null"), "txindex" (bool),
//                               "wallets" (how many are loaded: 0, 1, 2), "canSign" (bool),
//                               "network" ("main" or "test"), "feeRate" (sat/vB of funding),
//                               "automine" (bool: mine a block after every accepted send)
//   fault {"method", ...}       the next "times" (default 1; -1: all) requests of method (or
//                               "*") are answered by the fault instead: "status" and "body"
//                               (a raw reply), "mode": "close" (drop the connection without
//                               an answer) or "truncate" (a 200 whose body breaks off), after
//                               "delayMs" when given (with no other member: only the pause)
//   requests {}                 the RPC requests so far: [{"path", "method", "params",
//                               "authorized"}], params as JSON text
//   clear {}                    forgets the requests so far
//   sent {}                     the transactions accepted by sendrawtransaction, decoded:
//                               [{"txid", "version", "locktime", "vsize", "fee", "inputs":
//                               [{"txid", "vout", "sequence"}], "outputs": [{"n", "amount"
//                               (satoshis), "script" (hex), "type", "address" (or null),
//                               "data" (hex of an OP_RETURN push, or null)}]}]
//   state {}                    {"height", "tip", "walletAddress", "mempool": [txid]}
import http from 'node:http';
import * as btc from '@scure/btc-signer';
import { hex } from '@scure/base';
import { secp256k1 } from '@noble/curves/secp256k1.js';
import { sha256 } from '@noble/hashes/sha2.js';

// ---- command line ----

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  if (i < 0) return fallback;
  return process.argv[i + 1];
}
const host = option('host', '127.0.0.1');
const port = Number(option('port', '0'));
const user = option('user', undefined);
const password = option('password', undefined);
if (user === undefined || password === undefined) {
  console.error('btc-node: --user and --password are required');
  process.exit(2);
}

// ---- JSON with Core's amounts: numbers written with exactly 8 decimals ----

class Raw {
  constructor(text) {
    this.text = text;
  }
}
function amount(sat) {
  const negative = sat < 0n;
  const abs = negative ? -sat : sat;
  const whole = abs / 100000000n;
  const frac = (abs % 100000000n).toString().padStart(8, '0');
  return new Raw(`${negative ? '-' : ''}${whole}.${frac}`);
}
function toJson(value) {
  if (value instanceof Raw) return value.text;
  if (value === null || value === undefined) return 'null';
  if (Array.isArray(value)) return `[${value.map(toJson).join(',')}]`;
  if (typeof value === 'bigint') return value.toString();
  if (typeof value === 'object') {
    const members = Object.entries(value).filter(([, v]) => v !== undefined);
    return `{${members.map(([k, v]) => `${JSON.stringify(k)}:${toJson(v)}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

// A decimal amount of bitcoins (a JSON number's text or a string) in satoshis, as Core's
// AmountFromValue reads it: at most 8 decimals, not negative, not above 21 million.
function satoshis(value) {
  const text = value instanceof Raw ? value.text : typeof value === 'string' ? value : null;
  const m = text === null ? null : /^(\d+)(?:\.(\d+))?$/.exec(text);
  const frac = (m?.[2] ?? '').replace(/0+$/, '');
  if (!m || frac.length > 8) throw rpcError(-3, 'Invalid amount');
  const sat = BigInt(m[1]) * 100000000n + BigInt(frac.padEnd(8, '0'));
  if (sat > 21000000n * 100000000n) throw rpcError(-3, 'Amount out of range');
  return sat;
}

// JSON.parse, but every number keeps its own text (as Raw), so amounts are read from their
// digits as Core reads them. (Node 20's JSON.parse gives revivers no source text.)
function parseJsonKeepingNumbers(text) {
  JSON.parse(text);  // throws on malformed JSON
  let i = 0;
  const ws = () => {
    while (i < text.length && ' \t\n\r'.includes(text[i])) i++;
  };
  const value = () => {
    ws();
    const c = text[i];
    if (c === '{') {
      i++;
      const out = {};
      ws();
      if (text[i] === '}') {
        i++;
        return out;
      }
      for (;;) {
        ws();
        const key = string();
        ws();
        i++;  // ':'
        out[key] = value();
        ws();
        if (text[i++] === '}') return out;
      }
    }
    if (c === '[') {
      i++;
      const out = [];
      ws();
      if (text[i] === ']') {
        i++;
        return out;
      }
      for (;;) {
        out.push(value());
        ws();
        if (text[i++] === ']') return out;
      }
    }
    if (c === '"') return string();
    const m = /^(?:true|false|null|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)/.exec(text.slice(i, i + 400));
    i += m[0].length;
    if (m[0] === 'true') return true;
    if (m[0] === 'false') return false;
    if (m[0] === 'null') return null;
    return new Raw(m[0]);
  };
  const string = () => {
    const start = i++;
    while (text[i] !== '"') i += text[i] === '\\' ? 2 : 1;
    i++;
    return JSON.parse(text.slice(start, i));
  };
  return value();
}

function rawNumber(value) {
  return value instanceof Raw ? Number(value.text) : value;
}

// ---- the chain and the wallet ----

const wallet = {
  key: sha256(new TextEncoder().encode('fake node wallet key')),
};
wallet.pub = secp256k1.getPublicKey(wallet.key, true);

const state = {
  network: 'main',
  relayfee: '0.00001000',
  txindex: false,
  wallets: 1,
  canSign: true,
  feeRate: 2n,
  automine: false,
  blocks: [],                // {hash, height, time, txids}
  txs: new Map(),            // txid → {tx, hex, vsize, fee, time, block, conflictedBy}
  mempool: new Set(),        // txids
  utxos: new Map(),          // "txid:vout" → {txid, vout, amount, script, spentBy}
  faults: [],
  requests: [],
  sent: [],
};

function net() {
  return state.network === 'main' ? btc.NETWORK : btc.TEST_NETWORK;
}
function walletPayment() {
  return btc.p2wpkh(wallet.pub, net());
}
function walletScriptHex() {
  return hex.encode(walletPayment().script);
}

function sha256d(bytes) {
  return sha256(sha256(bytes));
}
function reversedHex(bytes) {
  return hex.encode(Uint8Array.from(bytes).reverse());
}

let clock = 1767000000;
function mineBlock() {
  const height = state.blocks.length ? state.blocks.at(-1).height + 1 : 912300;
  clock += 600;
  const seed = new TextEncoder().encode(`block ${height} ${clock}`);
  const block = { hash: reversedHex(sha256d(seed)), height, time: clock, txids: [] };
  state.blocks.push(block);
  return block;
}
function tip() {
  return state.blocks.at(-1);
}
function depth(block) {
  return tip().height - block.height + 1;
}

// The wallet starts with five confirmed coins of 0.01 BTC each.
mineBlock();
for (let i = 0; i < 5; i++) {
  const txid = reversedHex(sha256d(new TextEncoder().encode(`funding ${i}`)));
  state.utxos.set(`${txid}:0`, { txid, vout: 0, amount: 1000000n, script: null, spentBy: null });
}
for (let i = 0; i < 3; i++) mineBlock();

// The script a wallet coin pays to (the funding coins have none of their own; a P2WPKH
// script is the same on every network).
function coinScript(coin) {
  return coin.script ?? walletPayment().script;
}

// ---- errors ----

function rpcError(code, message) {
  const e = new Error(message);
  e.rpc = { code, message };
  return e;
}
function checkHex(value, name, length) {
  if (typeof value !== 'string') {
    throw rpcError(-3, `JSON value of type ${kindName(value)} is not of expected type string`);
  }
  if (length !== undefined && value.length !== length) {
    throw rpcError(-8, `${name} must be of length ${length} (not ${value.length}, for '${value}')`);
  }
  if (!/^([0-9a-fA-F]{2})*$/.test(value)) {
    throw rpcError(-8, `${name} must be hexadecimal string (not '${value}')`);
  }
  return value.toLowerCase();
}
function kindName(value) {
  if (value === null || value === undefined) return 'null';
  if (Array.isArray(value)) return 'array';
  if (value instanceof Raw) return 'number';
  return typeof value === 'object' ? 'object' : typeof value === 'boolean' ? 'bool' : typeof value;
}
function requireWallet(path) {
  if (path.startsWith('/wallet/')) {
    const name = decodeURIComponent(path.slice('/wallet/'.length));
    const loaded = ['w1', 'w2'].slice(0, state.wallets);
    if (!loaded.includes(name)) {
      throw rpcError(-18, 'Requested wallet does not exist or is not loaded');
    }
    return;
  }
  if (state.wallets === 0) {
    throw rpcError(-18, 'No wallet is loaded. Load a wallet using loadwallet or create a new one ' +
      'with createwallet. (Note: A default wallet is no longer automatically created)');
  }
  if (state.wallets > 1) {
    throw rpcError(-19, 'Multiple wallets are loaded. Please select which wallet to use by ' +
      'requesting the RPC through the /wallet/<walletname> URI path.');
  }
}

// ---- transactions ----

// A transaction's hex as Core's decoder reads it. Without inputs the legacy form is
// ambiguous: its input count 0 looks like the witness marker, so that reading is tried
// first, through the same bytes with one placeholder input that is then dropped.
function decodeTx(hexText) {
  const bytes = hex.decode(hexText);
  const readings = [() => btc.RawTx.decode(bytes)];
  if (bytes[4] === 0) {
    readings.unshift(() => {
      const placeholder = [1, ...new Array(36).fill(0), 0, 0xff, 0xff, 0xff, 0xff];
      const raw = btc.RawTx.decode(Uint8Array.from([...bytes.slice(0, 4), ...placeholder, ...bytes.slice(5)]));
      return { ...raw, inputs: [] };
    });
  }
  for (const read of readings) {
    try {
      return read();
    } catch {
      // the next reading
    }
  }
  throw rpcError(-22, 'TX decode failed. Make sure the tx has at least one input.');
}

function txid(raw) {
  return reversedHex(sha256d(btc.RawTx.encode({ ...raw, segwitFlag: false, witnesses: undefined })));
}
function wtxid(raw) {
  return reversedHex(sha256d(btc.RawTx.encode(raw)));
}
function vsizeOf(raw) {
  const base = btc.RawTx.encode({ ...raw, segwitFlag: false, witnesses: undefined }).length;
  const total = btc.RawTx.encode(raw).length;
  return Math.ceil((base * 3 + total) / 4);
}
function addressOf(script) {
  try {
    return btc.Address(net()).encode(btc.OutScript.decode(script));
  } catch {
    return null;
  }
}
function scriptType(script) {
  try {
    const decoded = btc.OutScript.decode(script);
    return { pkh: 'pubkeyhash', sh: 'scripthash', wpkh: 'witness_v0_keyhash',
      wsh: 'witness_v0_scripthash', tr: 'witness_v1_taproot' }[decoded.type] ??
      (script[0] === 0x6a ? 'nulldata' : 'nonstandard');
  } catch {
    return script[0] === 0x6a ? 'nulldata' : 'nonstandard';
  }
}
function opReturnData(script) {
  if (script[0] !== 0x6a) return null;
  const parts = btc.Script.decode(script);
  const push = parts[1];
  if (push === 0 || push === undefined) return '';
  return push instanceof Uint8Array ? hex.encode(push) : null;
}
function outputView(out, n) {
  return {
    value: amount(out.amount),
    n,
    scriptPubKey: {
      asm: '',
      hex: hex.encode(out.script),
      address: addressOf(out.script) ?? undefined,
      type: scriptType(out.script),
    },
  };
}
function coinOf(input) {
  return state.utxos.get(`${hex.encode(input.txid)}:${input.index}`);
}

// Core's dust rule at the default dust relay fee of 3 sat/vB (OP_RETURN outputs exempt).
function isDust(out) {
  if (out.script[0] === 0x6a) return false;
  // A witness program: OP_0 or OP_1..OP_16 (0x51..0x60), then one push of 2 to 40 bytes.
  const version = out.script[0];
  const witness = (version === 0 || (version >= 0x51 && version <= 0x60)) &&
    out.script.length >= 4 && out.script.length <= 42 && out.script[1] + 2 === out.script.length;
  const size = 8 + 1 + out.script.length + (witness ? 32 + 4 + 1 + 26 + 4 : 32 + 4 + 1 + 107 + 4);
  return out.amount < BigInt(size) * 3n;
}

function verifyInput(raw, i, coin) {
  const witness = raw.witnesses?.[i];
  if (!witness || witness.length !== 2) {
    throw rpcError(-26, 'mandatory-script-verify-flag-failed (Witness program was passed an empty witness)');
  }
  const [sigWithType, pub] = witness;
  const tx = btc.Transaction.fromRaw(btc.RawTx.encode(raw), { allowUnknownOutputs: true });
  const scriptCode = btc.OutScript.encode({ type: 'pkh', hash: btc.p2wpkh(pub).hash });
  const hashType = sigWithType.at(-1);
  const digest = tx.preimageWitnessV0(i, scriptCode, hashType, coin.amount);
  const ok = hex.encode(btc.p2wpkh(pub).script) === hex.encode(coinScript(coin)) &&
    secp256k1.verify(sigWithType.slice(0, -1), digest, pub, { prehash: false, format: 'der' });
  if (!ok) {
    throw rpcError(-26, 'mandatory-script-verify-flag-failed (Signature must be zero for failed CHECK(MULTI)SIG operation)');
  }
}

// The served relay fee in satoshis per 1000 virtual bytes; 0 when it is no amount.
function relayFeeSat() {
  try {
    return satoshis(new Raw(state.relayfee.replace(/"/g, '')));
  } catch {
    return 0n;
  }
}

function acceptTx(raw, hexText) {
  const id = txid(raw);
  if (state.mempool.has(id)) return id;
  if (state.txs.get(id)?.block) throw rpcError(-27, 'Transaction already in block chain');
  if (raw.inputs.length === 0) throw rpcError(-22, 'TX decode failed. Make sure the tx has at least one input.');
  let inSum = 0n;
  raw.inputs.forEach((input, i) => {
    const coin = coinOf(input);
    if (!coin || coin.spentBy) throw rpcError(-25, 'bad-txns-inputs-missingorspent');
    verifyInput(raw, i, coin);
    inSum += coin.amount;
  });
  const outSum = raw.outputs.reduce((s, o) => s + o.amount, 0n);
  if (outSum > inSum) throw rpcError(-26, 'bad-txns-in-belowout');
  if (raw.outputs.some(isDust)) throw rpcError(-26, 'dust');
  const vsize = vsizeOf(raw);
  const fee = inSum - outSum;
  const minFee = (relayFeeSat() * BigInt(vsize) + 999n) / 1000n;
  if (fee < minFee) throw rpcError(-26, `min relay fee not met, ${fee} < ${minFee}`);

  raw.inputs.forEach((input) => {
    coinOf(input).spentBy = id;
  });
  raw.outputs.forEach((out, n) => {
    if (hex.encode(out.script) === walletScriptHex()) {
      state.utxos.set(`${id}:${n}`, { txid: id, vout: n, amount: out.amount, script: out.script, spentBy: null });
    }
  });
  state.txs.set(id, { raw, hex: hexText, vsize, fee, time: clock, block: null, conflictedBy: null });
  state.mempool.add(id);
  return id;
}

function mine(count) {
  const hashes = [];
  for (let b = 0; b < count; b++) {
    const block = mineBlock();
    if (b === 0) {
      for (const id of state.mempool) {
        block.txids.push(id);
        state.txs.get(id).block = block;
      }
      state.mempool.clear();
    }
    hashes.push(block.hash);
  }
  return { height: tip().height, hashes };
}

// Builds, signs and mines a transaction that spends the inputs of mempool transaction
// `id` back to the wallet, so `id` conflicts with the chain from then on.
function conflict(id) {
  const original = state.txs.get(id);
  if (!original || !state.mempool.has(id)) throw new Error(`${id} is not in the mempool`);
  const tx = new btc.Transaction({ allowUnknownOutputs: true });
  let inSum = 0n;
  for (const input of original.raw.inputs) {
    const coin = coinOf(input);
    tx.addInput({ txid: coin.txid, index: coin.vout, witnessUtxo: { script: coinScript(coin), amount: coin.amount } });
    inSum += coin.amount;
  }
  tx.addOutput({ script: walletPayment().script, amount: inSum - 1000n });
  tx.sign(wallet.key);
  tx.finalize();
  const replacement = btc.RawTx.decode(tx.toBytes());
  const replacementId = txid(replacement);
  for (const input of original.raw.inputs) coinOf(input).spentBy = replacementId;
  for (const [key, coin] of state.utxos) if (coin.txid === id) state.utxos.delete(key);
  state.mempool.delete(id);
  state.utxos.set(`${replacementId}:0`, { txid: replacementId, vout: 0, amount: inSum - 1000n, script: walletPayment().script, spentBy: null });
  state.txs.set(replacementId, { raw: replacement, hex: tx.hex, vsize: tx.vsize, fee: 1000n, time: clock, block: null, conflictedBy: null });
  state.mempool.add(replacementId);
  mine(1);
  original.conflictedBy = replacementId;
  return replacementId;
}

function rawTxView(id, record) {
  const raw = record.raw;
  const view = {
    txid: id,
    hash: wtxid(raw),
    version: raw.version,
    size: btc.RawTx.encode(raw).length,
    vsize: record.vsize,
    weight: record.vsize * 4,
    locktime: raw.lockTime,
    vin: raw.inputs.map((input, i) => ({
      txid: hex.encode(input.txid),
      vout: input.index,
      scriptSig: { asm: '', hex: '' },
      txinwitness: (raw.witnesses?.[i] ?? []).map((w) => hex.encode(w)),
      sequence: input.sequence,
    })),
    vout: raw.outputs.map(outputView),
    hex: record.hex,
  };
  if (record.block) {
    Object.assign(view, {
      blockhash: record.block.hash,
      confirmations: depth(record.block),
      time: record.block.time,
      blocktime: record.block.time,
    });
  }
  return view;
}

// ---- the RPC methods ----

const methods = {
  getblockcount: () => tip().height,
  // Core names testnet3 "test"; the fake node's test network stands for it.
  getblockchaininfo: () => ({
    chain: state.network === 'main' ? 'main' : 'test',
    blocks: tip().height,
    headers: tip().height,
    bestblockhash: tip().hash,
    initialblockdownload: false,
    pruned: false,
    warnings: [],
  }),
  getbestblockhash: () => tip().hash,

  getnetworkinfo: () => ({
    version: 290100,
    subversion: '/Satoshi:29.1.0/',
    protocolversion: 70016,
    localservices: '0000000000000c09',
    localservicesnames: ['NETWORK', 'WITNESS', 'NETWORK_LIMITED', 'P2P_V2'],
    localrelay: true,
    timeoffset: 0,
    networkactive: true,
    connections: 10,
    connections_in: 0,
    connections_out: 10,
    networks: [],
    relayfee: new Raw(state.relayfee),
    incrementalfee: amount(100n),
    localaddresses: [],
    warnings: [],
  }),

  // The wallet's own coins, as Core counts them: "trusted" holds the confirmed coins and the
  // unconfirmed change of its own transactions (every transaction here is the wallet's own),
  // so nothing is "untrusted_pending"; no coinbase is the wallet's, so nothing "immature".
  getbalances: (params, path) => {
    requireWallet(path);
    let trusted = 0n;
    for (const coin of state.utxos.values()) if (!coin.spentBy) trusted += coin.amount;
    return {
      mine: { trusted: amount(trusted), untrusted_pending: amount(0n), immature: amount(0n) },
      lastprocessedblock: { hash: tip().hash, height: tip().height },
    };
  },

  getaddressinfo: ([address], path) => {
    requireWallet(path);
    let decoded;
    try {
      decoded = btc.Address(net()).decode(address);
    } catch {
      throw rpcError(-5, 'Invalid or unsupported Segwit (Bech32) or Base58 encoding.');
    }
    const script = btc.OutScript.encode(decoded);
    const own = hex.encode(script) === walletScriptHex();
    const nested = btc.p2sh(btc.p2wpkh(wallet.pub, net()), net());
    const info = {
      address,
      scriptPubKey: hex.encode(script),
      ismine: own,
      solvable: own,
      iswatchonly: false,
      isscript: decoded.type === 'sh' || decoded.type === 'wsh',
      iswitness: ['wpkh', 'wsh', 'tr', 'unknown'].includes(decoded.type),
    };
    if (address === nested.address) {
      Object.assign(info, { solvable: true, script: 'witness_v0_keyhash', hex: hex.encode(nested.redeemScript) });
    }
    return { ...info, ischange: false, labels: [] };
  },

  createrawtransaction: ([inputs, outputs, locktime]) => {
    if (!Array.isArray(inputs)) throw rpcError(-3, `JSON value of type ${kindName(inputs)} is not of expected type array`);
    const list = Array.isArray(outputs) ? outputs : [outputs];
    const outs = [];
    for (const entry of list) {
      if (kindName(entry) !== 'object') throw rpcError(-3, `JSON value of type ${kindName(entry)} is not of expected type object`);
      for (const [key, value] of Object.entries(entry)) {
        if (key === 'data') {
          const data = hex.decode(checkHex(value, 'Data'));
          outs.push({ amount: 0n, script: btc.Script.encode(['RETURN', data]) });
          continue;
        }
        let decoded;
        try {
          decoded = btc.Address(net()).decode(key);
        } catch {
          throw rpcError(-5, `Invalid Bitcoin address: ${key}`);
        }
        outs.push({ amount: satoshis(value), script: btc.OutScript.encode(decoded) });
      }
    }
    const ins = inputs.map((input) => ({
      txid: hex.decode(checkHex(input.txid, 'txid', 64)),
      index: rawNumber(input.vout),
      finalScriptSig: new Uint8Array(),
      sequence: input.sequence === undefined ? 0xfffffffd : rawNumber(input.sequence),
    }));
    return hex.encode(btc.RawTx.encode({
      version: 2, segwitFlag: false, inputs: ins, outputs: outs, lockTime: rawNumber(locktime ?? 0),
    }));
  },

  fundrawtransaction: ([hexText, options = {}], path) => {
    requireWallet(path);
    const raw = decodeTx(checkHex(hexText, 'hexstring'));
    if (options.replaceable !== undefined && typeof options.replaceable !== 'boolean') {
      throw rpcError(-3, `JSON value of type ${kindName(options.replaceable)} for field replaceable is not of expected type bool`);
    }
    const sequence = options.replaceable === false ? 0xfffffffe : 0xfffffffd;
    const outSum = raw.outputs.reduce((s, o) => s + o.amount, 0n);
    const inputVsize = 68n;
    const changeVsize = 31n;
    const baseVsize = BigInt(vsizeOf(raw)) + 2n;
    for (const coin of state.utxos.values()) {
      if (coin.spentBy) continue;
      const fee = (baseVsize + inputVsize + changeVsize) * state.feeRate;
      if (coin.amount < outSum + fee) continue;
      const inputs = [...raw.inputs, {
        txid: hex.decode(coin.txid), index: coin.vout, finalScriptSig: new Uint8Array(), sequence,
      }];
      const change = { amount: coin.amount - outSum - fee, script: walletPayment().script };
      const funded = { ...raw, inputs, outputs: [...raw.outputs, change], segwitFlag: false, witnesses: undefined };
      return { hex: hex.encode(btc.RawTx.encode(funded)), fee: amount(fee), changepos: raw.outputs.length };
    }
    throw rpcError(-4, 'Insufficient funds');
  },

  signrawtransactionwithwallet: ([hexText], path) => {
    requireWallet(path);
    const raw = decodeTx(checkHex(hexText, 'hexstring'));
    const tx = new btc.Transaction({ allowUnknownOutputs: true, version: raw.version, lockTime: raw.lockTime });
    const errors = [];
    raw.inputs.forEach((input) => {
      const coin = coinOf(input);
      tx.addInput({
        txid: input.txid, index: input.index, sequence: input.sequence,
        witnessUtxo: coin ? { script: coinScript(coin), amount: coin.amount } : undefined,
      });
    });
    raw.outputs.forEach((out) => tx.addOutput(out));
    raw.inputs.forEach((input, i) => {
      const coin = coinOf(input);
      const entry = { txid: hex.encode(input.txid), vout: input.index, witness: [], scriptSig: '', sequence: input.sequence };
      if (!coin) {
        errors.push({ ...entry, error: 'Input not found or already spent' });
      } else if (!state.canSign) {
        errors.push({ ...entry, error: 'Unable to sign input, invalid stack size (possibly missing key)' });
      } else {
        tx.signIdx(wallet.key, i);
        tx.finalizeIdx(i);
      }
    });
    if (errors.length) return { hex: hexText, complete: false, errors };
    return { hex: tx.hex, complete: true };
  },

  sendrawtransaction: ([hexText]) => {
    const raw = decodeTx(checkHex(hexText, 'hexstring'));
    const id = acceptTx(raw, hexText.toLowerCase());
    const record = state.txs.get(id);
    if (!state.sent.some((s) => s.txid === id)) {
      state.sent.push({
        txid: id,
        version: raw.version,
        locktime: raw.lockTime,
        vsize: record.vsize,
        fee: Number(record.fee),
        inputs: raw.inputs.map((input) => ({ txid: hex.encode(input.txid), vout: input.index, sequence: input.sequence })),
        outputs: raw.outputs.map((out, n) => ({
          n,
          amount: Number(out.amount),
          script: hex.encode(out.script),
          type: scriptType(out.script),
          address: addressOf(out.script),
          data: opReturnData(out.script),
        })),
      });
    }
    if (state.automine) mine(1);
    return id;
  },

  getrawtransaction: ([id, verbose = false]) => {
    checkHex(id, 'txid', 64);
    const record = state.txs.get(id);
    const inMempool = state.mempool.has(id);
    if (!record || (!inMempool && !record.block) || (record.block && !state.txindex)) {
      throw rpcError(-5, state.txindex
        ? 'No such mempool or blockchain transaction. Use gettransaction for wallet transactions.'
        : 'No such mempool transaction. Use -txindex or provide a block hash to enable blockchain transaction queries. Use gettransaction for wallet transactions.');
    }
    const level = typeof verbose === 'boolean' ? (verbose ? 1 : 0) : rawNumber(verbose);
    return level ? rawTxView(id, record) : record.hex;
  },

  gettransaction: ([id], path) => {
    requireWallet(path);
    checkHex(id, 'txid', 64);
    const record = state.txs.get(id);
    if (!record) throw rpcError(-5, 'Invalid or non-wallet transaction id');
    const paid = record.raw.outputs
      .filter((out) => hex.encode(out.script) !== walletScriptHex())
      .reduce((s, o) => s + o.amount, 0n);
    const answer = { amount: amount(-paid), fee: amount(-record.fee) };
    if (record.block) {
      Object.assign(answer, {
        confirmations: depth(record.block),
        blockhash: record.block.hash,
        blockheight: record.block.height,
        blockindex: record.block.txids.indexOf(id),
        blocktime: record.block.time,
      });
    } else if (record.conflictedBy) {
      const block = state.txs.get(record.conflictedBy).block;
      Object.assign(answer, { confirmations: -depth(block), trusted: false });
    } else {
      Object.assign(answer, { confirmations: 0, trusted: true });
    }
    const signals = record.raw.inputs.some((input) => input.sequence < 0xfffffffe);
    return Object.assign(answer, {
      txid: id,
      wtxid: wtxid(record.raw),
      walletconflicts: record.conflictedBy ? [record.conflictedBy] : [],
      mempoolconflicts: [],
      time: record.time,
      timereceived: record.time,
      'bip125-replaceable': !record.block && !record.conflictedBy && signals ? 'yes' : 'no',
      details: [],
      hex: record.hex,
    });
  },

  getblockheader: ([hash, verbose = true]) => {
    checkHex(hash, 'blockhash', 64);
    const block = state.blocks.find((b) => b.hash === hash);
    if (!block) throw rpcError(-5, 'Block not found');
    if (!verbose) return '00'.repeat(80);
    const previous = state.blocks[block.height - state.blocks[0].height - 1];
    const next = state.blocks[block.height - state.blocks[0].height + 1];
    return {
      hash: block.hash,
      confirmations: depth(block),
      height: block.height,
      version: 536870912,
      versionHex: '20000000',
      merkleroot: '00'.repeat(32),
      time: block.time,
      mediantime: block.time - 3000,
      nonce: 0,
      bits: '17034219',
      difficulty: new Raw('126982285146989.3'),
      chainwork: '00'.repeat(32),
      nTx: block.txids.length + 1,
      previousblockhash: previous?.hash,
      nextblockhash: next?.hash,
    };
  },
};

// ---- HTTP ----

function reply(res, status, body) {
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}
function rpcReply(res, id, result, error) {
  const status = !error ? 200 : error.code === -32601 ? 404 : error.code === -32600 ? 400 : 500;
  reply(res, status, `${toJson({ result: error ? null : result, error: error ?? null, id })}\n`);
}

function authorized(req) {
  const header = req.headers.authorization ?? '';
  if (!header.startsWith('Basic ')) return false;
  return Buffer.from(header.slice(6), 'base64').toString('utf8') === `${user}:${password}`;
}

function takeFault(method) {
  const fault = state.faults.find((f) => f.method === method || f.method === '*');
  if (!fault) return null;
  if (fault.times > 0) fault.times -= 1;
  if (fault.times === 0) state.faults.splice(state.faults.indexOf(fault), 1);
  return fault;
}

async function serveFault(fault, req, res) {
  if (fault.delayMs) await new Promise((resolve) => setTimeout(resolve, fault.delayMs));
  if (fault.mode === 'close') {
    req.socket.destroy();
    return true;
  }
  if (fault.mode === 'truncate') {
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': 1000 });
    res.write('{"result":');
    setTimeout(() => req.socket.destroy(), 50);
    return true;
  }
  if (fault.status !== undefined) {
    reply(res, fault.status, fault.body ?? '');
    return true;
  }
  return false;  // only a pause
}

async function serveRpc(req, res, body) {
  const path = req.url;
  if (!authorized(req)) {
    state.requests.push({ path, method: null, params: null, authorized: false });
    await new Promise((resolve) => setTimeout(resolve, 250));
    res.writeHead(401, { 'WWW-Authenticate': 'Basic realm="jsonrpc"', 'Content-Length': 0 });
    res.end();
    return;
  }
  let request;
  try {
    request = parseJsonKeepingNumbers(body);
  } catch {
    state.requests.push({ path, method: null, params: body, authorized: true });
    rpcReply(res, null, null, { code: -32700, message: 'Parse error' });
    return;
  }
  const id = request?.id ?? null;
  if (kindName(request) !== 'object') {
    rpcReply(res, id, null, { code: -32600, message: 'Top-level object parse error' });
    return;
  }
  const { method, params = [] } = request;
  state.requests.push({ path, method, params: toJson(params), authorized: true });
  if (typeof method !== 'string') {
    rpcReply(res, id, null, { code: -32600, message: 'Method must be a string' });
    return;
  }
  const fault = takeFault(method);
  if (fault && (await serveFault(fault, req, res))) return;
  const handler = Object.hasOwn(methods, method) ? methods[method] : null;
  if (!handler) {
    rpcReply(res, id, null, { code: -32601, message: 'Method not found' });
    return;
  }
  try {
    if (!Array.isArray(params)) throw rpcError(-32600, 'Params must be an array or object');
    rpcReply(res, id, handler(params, path), null);
  } catch (e) {
    if (!e.rpc) throw e;
    rpcReply(res, id, null, e.rpc);
  }
}

const controls = {
  mine: ({ blocks = 1 }) => mine(blocks),
  conflict: ({ txid: id }) => ({ txid: conflict(id) }),
  config: (settings) => {
    for (const key of ['relayfee', 'txindex', 'wallets', 'canSign', 'network', 'automine']) {
      if (settings[key] !== undefined) state[key] = settings[key];
    }
    if (settings.feeRate !== undefined) state.feeRate = BigInt(settings.feeRate);
    return {};
  },
  fault: (fault) => {
    state.faults.push({ times: 1, ...fault });
    return {};
  },
  requests: () => state.requests,
  clear: () => {
    state.requests = [];
    return {};
  },
  sent: () => state.sent,
  state: () => ({
    height: tip().height,
    tip: tip().hash,
    walletAddress: walletPayment().address,
    mempool: [...state.mempool],
  }),
};

async function serveControl(req, res, body) {
  const name = req.url.slice('/control/'.length);
  try {
    if (!Object.hasOwn(controls, name)) throw new Error(`unknown control ${name}`);
    reply(res, 200, JSON.stringify(controls[name](body ? JSON.parse(body) : {})));
  } catch (e) {
    reply(res, 400, JSON.stringify({ error: e.message }));
  }
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    const serve = req.url.startsWith('/control/') ? serveControl
      : req.url === '/' || req.url.startsWith('/wallet/') ? serveRpc : null;
    if (!serve) {
      res.writeHead(404, { 'Content-Length': 0 });
      res.end();
      return;
    }
    if (req.method !== 'POST') {
      reply(res, 405, 'JSONRPC server handles only POST requests');
      return;
    }
    serve(req, res, body).catch((e) => {
      console.error(`btc-node: ${e.stack}`);
      if (!res.headersSent) reply(res, 500, JSON.stringify({ error: e.message }));
    });
  });
});
server.keepAliveTimeout = 30000;
server.listen(port, host, () => {
  const { port: bound } = server.address();
  console.log(`btc-node listening on ${host}:${bound}`);
});
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => server.close(() => process.exit(0)));
