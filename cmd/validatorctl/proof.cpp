// validatorctl proof and verify-proof: a self-contained proof that one verification block
// was signed and anchored, and its check without the store.

#include "pkg/audit/proof.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "cmd/validatorctl/chains.h"
#include "cmd/validatorctl/command.h"
#include "cmd/validatorctl/output.h"
#include "cmd/validatorctl/proof_file.h"
#include "pkg/audit/node_checker.h"
#include "pkg/chains/chains.h"
#include "platform/json/writer.h"
#include "shared/blockchain/registry.h"

namespace vd::validatorctl {
namespace {

// The Bitcoin node's password for verify-proof, from the environment so that it never
// shows in a process list.
constexpr char kPasswordVariable[] = "VALIDATORCTL_RPC_PASSWORD";

// The key is optional: runProof passes it on in the request as it was given, and it only matters
// when the prime block has answers from several keys.
void defineProof(flag::FlagSet& flags) {
  flags.String("o", "Write the proof to this file instead of standard output");
  flags.String("verifier-key",
               "The verifier public key of the block, when blocks of several keys answer it");
}

// Builds the proof in memory first and writes it last: configuration, then store, then
// audit::MakeProof, then the encoded text to standard output or to the -o file. A failure at any
// step returns before anything is written.
Result<int> runProof(Session& session) {
  if (session.args().size() != 2) {
    return session.UsageError("proof takes two arguments: PRIME_CHAIN_ID PRIME_BLOCK_ID");
  }
  auto cfg = session.Config();
  if (!cfg) return Fail(std::move(cfg.error()));
  auto store = session.Store();
  if (!store) return Fail(std::move(store.error()));
  // Testnet comes from the service's own configuration, so the operator cannot choose the network
  // on the command line. The pointer behind cfg belongs to the session and stays valid while the
  // session lives.
  const audit::ProofRequest request{.PrimeChainId = session.args()[0],
                                    .PrimeBlockId = session.args()[1],
                                    .VerifierPublicKey = session.options().Value("verifier-key"),
                                    .Testnet = (*cfg)->Interchain.Testnet};
  auto proof = audit::MakeProof(session.ctx(), **store, request);
  if (!proof) return Fail("proof", std::move(proof.error()));
  // The text is complete before the output file is opened below. Opening truncates, so a lookup
  // that fails must return earlier to leave an existing file at that path as it was.
  const std::string text = audit::EncodeProof(*proof);
  const std::string path = session.options().Value("o");
  if (path.empty()) {
    session.Print(text);
    return kExitOk;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // No check is needed between open, write and close: a stream that failed to open ignores the
  // write and keeps its failed state, which the test after close picks up.
  out << text;
  // Closing flushes what is still buffered, so a full disk may show only here. Testing the stream
  // before this call would miss such a failure and report success.
  out.close();
  if (!out) return Fail(fmt::format("proof: cannot write {}", path));
  return kExitOk;
}

void defineVerifyProof(flag::FlagSet& flags) {
  flags.String("rpc",
               "Also look the transaction up on the node at this URL (an EVM node for eth, base\n"
               "and bnb; a Bitcoin node for btc)");
  flags.String("rpc-user",
               "The Bitcoin node's user; its password comes from the environment variable\n"
               "VALIDATORCTL_RPC_PASSWORD");
  flags.Bool("json", "Print one JSON object instead of lines");
}

// Each request to the node: within -timeout, which bounds the whole run; the chain clients'
// own limit when that is none.
std::chrono::milliseconds nodeTimeout(const Session& session) {
  // Zero or less means that the run has no limit of its own.
  if (session.timeout().count() <= 0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(blockchain::kDefaultTimeout);
  }
  // Rounding up keeps a very short limit from turning into 0: 1.5 ms gives 2 ms and 1 ns gives 1
  // ms, where a plain cast would give 1 and 0.
  return std::chrono::ceil<std::chrono::milliseconds>(session.timeout());
}

// Builds the -json answer. `proof` is null when the file could not be decoded, and the member is
// then written as null so that the set of top-level keys stays the same. The signatures and the
// stretch are left out; `asked` tells a reader whether an ok rests on the offline checks alone.
std::string verdictDocument(const audit::Proof* proof, const std::vector<std::string>& problems,
                            bool asked) {
  json::Writer w;
  w.BeginObject();
  w.Key("ok");
  w.Bool(problems.empty());
  w.Key("problems");
  w.BeginArray();
  for (const std::string& p : problems) w.String(p);
  w.EndArray();
  w.Key("proof");
  if (proof != nullptr) {
    w.BeginObject();
    w.Member("prime_chain_id", proof->Block.PrimeChainId);
    w.Member("prime_block_id", proof->Block.PrimeBlockId);
    w.Member("verifier_public_key", proof->VerifierPublicKey);
    w.Member("chain", proof->Anchor.Chain);
    w.Member("chain_id", proof->Anchor.ChainId);
    w.Member("transaction_hash", proof->Anchor.TransactionHash);
    w.Member("block", proof->Anchor.Block);
    w.Member("digest", proof->Anchor.Digest);
    w.EndObject();
  } else {
    w.Null();
  }
  w.Key("node_asked");
  w.Bool(asked);
  w.EndObject();
  return w.Take() + "\n";
}

// Joins the offline verdict of CheckProofFile with what the node says, then prints one result. Two
// kinds of failure stay apart: a file that cannot be read or a node that cannot be asked returns
// an Error, while a proof that does not hold is printed and gives kExitFailed.
Result<int> runVerifyProof(Session& session) {
  if (session.args().size() != 1) {
    return session.UsageError("verify-proof takes one argument: FILE (- for standard input)");
  }
  const bool json = session.options().Bool("json");
  auto verdict = CheckProofFile(session.args()[0]);
  if (!verdict) return Fail("verify-proof", std::move(verdict.error()));
  if (!verdict->decoded) {
    // An undecoded verdict carries exactly one failure, so front() is valid here. There is no
    // anchor to look up, so the node is not asked even when -rpc was given.
    session.Print(json ? verdictDocument(nullptr, verdict->failures, false)
                       : verdict->failures.front() + "\n");
    return kExitFailed;
  }
  // Points into `verdict`, which lives until the function returns. Only the failures are moved out
  // of it below, so the proof stays intact.
  const audit::Proof* proof = &verdict->proof;
  std::vector<std::string> failures = std::move(verdict->failures);
  const std::string url = session.options().Value("rpc");
  const std::optional<chains::Chain> chain = chains::ChainNamed(proof->Anchor.Chain);
  // Asking takes both a URL and a chain name that the chain table knows, since the table row
  // decides which kind of client to build. Otherwise the answer says that the chain was not asked.
  const bool asked = !url.empty() && chain;
  if (asked) {
    const chains::Row& row = chains::RowOf(*chain);
    audit::NodeChecker node;
    switch (row.family) {
      case chains::Family::kEvm:
        // The client is registered under the row's name, and the same row is handed to Check
        // below, so it has to be added before that call.
        node.Add(std::string(row.name), ReadingClient(row, url, nodeTimeout(session)));
        break;
      case chains::Family::kBitcoin: {
        // getenv gives null for an unset variable, and a string must not be built from null, so
        // that case becomes an empty password.
        const char* password = std::getenv(kPasswordVariable);
        node.Add(std::string(row.name),
                 BitcoinClient(url, session.options().Value("rpc-user"), password ? password : "",
                               nodeTimeout(session)));
        break;
      }
    }
    const audit::ProofAnchor& a = proof->Anchor;
    auto problems =
        node.Check(session.ctx(), row, {a.ChainId, a.TransactionHash, a.Block, a.Digest});
    // Without an answer from the node there is no verdict to give, so the offline result is not
    // printed either.
    if (!problems) return Fail("verify-proof: ask the node", std::move(problems.error()));
    // The prefix places a node's finding in the document's anchor member: a problem "x" is listed
    // as "anchor.x" after the offline failures.
    for (const std::string& p : *problems) failures.push_back("anchor." + p);
  }
  if (json) {
    session.Print(verdictDocument(proof, failures, asked));
  } else if (failures.empty()) {
    session.Print(
        fmt::format("proof holds: block {} of chain {} is signed by {} and anchored in "
                    "{} transaction {}, block {}{}\n",
                    proof->Block.PrimeBlockId, proof->Block.PrimeChainId, proof->VerifierPublicKey,
                    proof->Anchor.Chain, proof->Anchor.TransactionHash, proof->Anchor.Block,
                    asked ? ", as its node confirms" : " (the chain was not asked)"));
  } else {
    std::string out;
    for (const std::string& f : failures) out += f + "\n";
    session.Print(out);
  }
  // The exit status follows the same list that was printed, so the node's findings count as much
  // as the offline ones.
  return failures.empty() ? kExitOk : kExitFailed;
}

}  // namespace

// The zero timeout means no limit by default, unlike verify-proof, which starts from
// kDefaultTimeout.
Command ProofCommand() {
  return Command{
      .name = "proof",
      .synopsis = "[options] PRIME_CHAIN_ID PRIME_BLOCK_ID",
      .summary = "Write a self-contained proof that a prime block was countersigned and anchored",
      .description =
          "Writes a JSON document that anyone can check without the store: the verification\n"
          "block that answers the prime block, as it was handed to the relay, the verifier's\n"
          "public key, the anchoring (chain, chain id, transaction hash, block, digest) and\n"
          "the signatures of the anchored stretch before and after the block, from which the\n"
          "digest is recomputed. The README describes the format. Changes nothing.",
      .define = defineProof,
      .run = runProof,
      .timeout = std::chrono::seconds(0),
  };
}

// The default timeout also becomes the limit of each node request, through nodeTimeout.
Command VerifyProofCommand() {
  return Command{
      .name = "verify-proof",
      .synopsis = "[options] FILE|-",
      .summary = "Check a proof offline, and with -rpc against the chain's node",
      .description =
          "Checks the verifier's signature over the verification block and recomputes the\n"
          "anchored digest from the stretch; with -rpc also asks the node that the\n"
          "transaction carries the digest in the recorded block. Needs no store and no\n"
          "configuration. Prints what does not hold, one line each, naming the member of the\n"
          "document; exit status 0 when the proof holds, 1 otherwise. FILE (- for standard\n"
          "input) may be up to 1024 MiB; its stretch is read as it streams by, in memory\n"
          "that does not grow with it. A folder is refused.",
      .define = defineVerifyProof,
      .run = runVerifyProof,
      .timeout = kDefaultTimeout,
  };
}

}  // namespace vd::validatorctl
