/*
 * Turns a streamed proof document into a Proof by driving yajl's callback parser. Feed passes each
 * chunk to yajl, whose callbacks reach State through the context pointer. State keeps a stack of
 * the open objects and arrays, and its top tells which member or element the next value stands
 * for. Known texts land in the Proof, stretch texts go to the caller's callback, and unknown
 * members are passed over. Finish must follow the last Feed, since only then can a cut-off
 * document or an absent member be told.
 */
#include "pkg/audit/proof_reader.h"

#include <fmt/format.h>
#include <yajl/yajl_parse.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/json/utf8.h"

namespace vd::audit {
namespace {

constexpr std::string_view kFormat = "validator-proof/1";
// More members than this in one object is no proof's: refused, so that the names that the
// check for repeated ones keeps stay few.
constexpr std::size_t kMaxMembers = 1024;

// What a value stands for, by where it stands.
enum class Role { kRoot, kBlock, kAnchor, kStretch, kBefore, kAfter, kText, kOther };

// One open object or array. The path is empty for the root, so that its members read "anchor" and
// not "proof.anchor" in messages.
struct Frame {
  Role role;
  bool array;
  std::string path;
  std::set<std::string, std::less<>> names;  // objects: the members named so far
  std::string name;                          // objects: the member whose value comes next
  std::size_t index = 0;                     // arrays: the next element's index
};

// yajl checks only the shape of UTF-8 sequences and passes overlong forms, surrogates and
// code points past U+10FFFF, which a writer of the proof turns into U+FFFD: a document
// holding them would not read back as the same proof.
bool validUtf8(std::string_view text) {
  // A length of 0 stands for no valid sequence and has to end the loop, as i would not move on.
  // The bytes ED A0 80 (the surrogate U+D800) are refused this way.
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
    } else if (const std::size_t n = json::Utf8SequenceLength(text, i); n != 0) {
      i += n;
    } else {
      return false;
    }
  }
  return true;
}

// unique_ptr does not call its deleter for a null pointer, so a parser that could not be allocated
// needs no test here.
struct YajlFree {
  void operator()(yajl_handle h) const { yajl_free(h); }
};

}  // namespace

struct ProofReader::State {
  explicit State(Each e) : each(std::move(e)) {}

  Each each;
  std::unique_ptr<yajl_handle_t, YajlFree> parser;
  std::vector<Frame> frames;
  bool started = false;
  std::optional<Error> failure;
  Proof proof;
  std::string format;
  std::set<std::string, std::less<>> seen;  // the known members read, by path

  // Returning 0 from a callback makes yajl stop, so no later value can overwrite the first fault.
  // The message waits in `failure` until Feed picks it up.
  int fail(std::string message) {
    failure = Error(std::move(message));
    return 0;
  }

  // Where the next value stands: its path and its role, and the text it fills, if any.
  struct Place {
    std::string path;
    Role role;
    // Null together with Role::kText marks a stretch element, which goes to `each` instead of into
    // the Proof.
    std::string* text = nullptr;
    StretchSide side = StretchSide::kBefore;
    std::size_t index = 0;
  };

  // Must be called exactly once for each value, because inside an array it also moves the index
  // on. With the frame "stretch.before" at index 3 it gives the path "stretch.before[3]" and
  // leaves 4 for the next element. In an object it relies on key() having set the name.
  Place place() {
    if (frames.empty()) return {"proof", Role::kRoot};
    Frame& f = frames.back();
    if (f.array) {
      Place p{fmt::format("{}[{}]", f.path, f.index), Role::kOther};
      if (f.role == Role::kBefore || f.role == Role::kAfter) {
        p.role = Role::kText;
        p.side = f.role == Role::kBefore ? StretchSide::kBefore : StretchSide::kAfter;
        p.index = f.index;
      }
      ++f.index;
      return p;
    }
    Place p{f.path.empty() ? f.name : fmt::format("{}.{}", f.path, f.name), Role::kOther};
    models::VerificationBlock& b = proof.Block;
    ProofAnchor& a = proof.Anchor;
    struct Known {
      Role parent;
      std::string_view name;
      Role role;
      std::string* text;
    };
    // Built anew on each call because the pointers lead into this State's own proof. A row without
    // a text is an object or an array.
    const Known known[] = {
        {Role::kRoot, "format", Role::kText, &format},
        {Role::kRoot, "verificationBlock", Role::kBlock, nullptr},
        {Role::kRoot, "verifierPublicKey", Role::kText, &proof.VerifierPublicKey},
        {Role::kRoot, "anchor", Role::kAnchor, nullptr},
        {Role::kRoot, "stretch", Role::kStretch, nullptr},
        {Role::kBlock, "version", Role::kText, &b.Version},
        {Role::kBlock, "primeChainId", Role::kText, &b.PrimeChainId},
        {Role::kBlock, "primeBlockId", Role::kText, &b.PrimeBlockId},
        {Role::kBlock, "zrId", Role::kText, &b.PrimeBlockProof},
        {Role::kBlock, "timestamp", Role::kText, &b.Timestamp},
        {Role::kBlock, "verifierPublicKey", Role::kText, &b.VerifierPublicKey},
        {Role::kBlock, "verifierSignature", Role::kText, &b.VerifierSignature},
        {Role::kAnchor, "chain", Role::kText, &a.Chain},
        {Role::kAnchor, "chainId", Role::kText, &a.ChainId},
        {Role::kAnchor, "transactionHash", Role::kText, &a.TransactionHash},
        {Role::kAnchor, "block", Role::kText, &a.Block},
        {Role::kAnchor, "digest", Role::kText, &a.Digest},
        {Role::kStretch, "before", Role::kBefore, nullptr},
        {Role::kStretch, "after", Role::kAfter, nullptr},
    };
    for (const Known& k : known) {
      // Matching on the parent's role and not on the path keeps look-alikes out: a "digest" inside
      // an unknown object, or a root member literally named "anchor.digest", stays kOther and does
      // not count as seen.
      if (k.parent == f.role && k.name == f.name) {
        p.role = k.role;
        p.text = k.text;
        seen.insert(p.path);
        break;
      }
    }
    return p;
  }

  // A value that is no string: right only where nothing known stands.
  int scalar() {
    const Place p = place();
    if (p.role == Role::kOther) return 1;
    if (p.role == Role::kText) return fail(p.path + ": want a string");
    return wrongKind(p);
  }

  int text(std::string_view value) {
    const Place p = place();
    if (p.role != Role::kText) return p.role == Role::kOther ? 1 : wrongKind(p);
    // A text of exactly 65536 bytes still passes. Strings under unknown members have returned
    // above and are not measured.
    if (value.size() > kMaxProofText) {
      return fail(fmt::format("{}: longer than {} bytes", p.path, kMaxProofText));
    }
    if (p.text != nullptr) {
      p.text->assign(value);
    } else {
      each(p.side, p.index, value);
    }
    return 1;
  }

  // A value where an object or the array of a stretch side stands.
  int wrongKind(const Place& p) {
    if (p.role == Role::kBefore || p.role == Role::kAfter) {
      return fail(p.path + ": want an array of strings");
    }
    return fail(p.path + ": want an object");
  }

  int open(bool array) {
    const Place p = place();
    const bool wanted =
        array ? (p.role == Role::kBefore || p.role == Role::kAfter || p.role == Role::kOther)
              : (p.role == Role::kRoot || p.role == Role::kBlock || p.role == Role::kAnchor ||
                 p.role == Role::kStretch || p.role == Role::kOther);
    if (!wanted) {
      if (p.role == Role::kText) return fail(p.path + ": want a string");
      return wrongKind(p);
    }
    // The role goes into the frame so that the values inside can be placed by it. Under kOther
    // they all become kOther in turn, whatever their names.
    frames.push_back(Frame{p.role, array, p.role == Role::kRoot ? "" : p.path, {}, {}, 0});
    return 1;
  }

  int key(std::string_view name) {
    Frame& f = frames.back();
    const std::string path =
        f.path.empty() ? std::string(name) : fmt::format("{}.{}", f.path, name);
    // The names belong to this one object, so "verifierPublicKey" may stand both at the root and
    // in the block. Repeats are refused because a later value would otherwise replace an earlier
    // one.
    if (f.names.contains(name)) return fail(path + ": given twice");
    if (f.names.size() >= kMaxMembers) {
      return fail(
          fmt::format("{}: more than {} members", f.path.empty() ? "proof" : f.path, kMaxMembers));
    }
    if (name.size() > kMaxProofText) {
      return fail(fmt::format("{}: a member name longer than {} bytes",
                              f.path.empty() ? "proof" : f.path, kMaxProofText));
    }
    f.names.emplace(name);
    f.name.assign(name);
    return 1;
  }

  int close() {
    frames.pop_back();
    return 1;
  }
};

namespace {

ProofReader::State& of(void* ctx) { return *static_cast<ProofReader::State*>(ctx); }

// yajl takes these by position. The two null entries are the integer and double callbacks: with
// the number callback set, yajl hands over a number's raw text instead, so a huge number in an
// unknown member cannot overflow.
const yajl_callbacks kCallbacks = {
    [](void* ctx) { return of(ctx).scalar(); },
    [](void* ctx, int) { return of(ctx).scalar(); },
    nullptr,
    nullptr,
    [](void* ctx, const char*, size_t) { return of(ctx).scalar(); },
    [](void* ctx, const unsigned char* s, size_t n) {
      const std::string_view text(reinterpret_cast<const char*>(s), n);
      if (!validUtf8(text)) return of(ctx).fail("proof: not JSON: invalid UTF-8 in a string");
      return of(ctx).text(text);
    },
    [](void* ctx) { return of(ctx).open(false); },
    [](void* ctx, const unsigned char* s, size_t n) {
      const std::string_view name(reinterpret_cast<const char*>(s), n);
      if (!validUtf8(name)) return of(ctx).fail("proof: not JSON: invalid UTF-8 in a string");
      return of(ctx).key(name);
    },
    [](void* ctx) { return of(ctx).close(); },
    [](void* ctx) { return of(ctx).open(true); },
    [](void* ctx) { return of(ctx).close(); },
};

}  // namespace

ProofReader::ProofReader(Each each) : state_(std::make_unique<State>(std::move(each))) {
  // yajl keeps the State's address, which stays put because the State lives on the heap. A failed
  // allocation leaves the parser null, and Feed reports it.
  state_->parser.reset(yajl_alloc(&kCallbacks, nullptr, state_.get()));
}

ProofReader::~ProofReader() = default;

Status ProofReader::Feed(std::string_view chunk) {
  State& s = *state_;
  if (s.failure) return Fail(*s.failure);
  if (!s.parser) return Fail("proof: out of memory");
  const yajl_status status = yajl_parse(
      s.parser.get(), reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
  // Looked at before the status, since a callback that stopped the parse also gives a status other
  // than ok, and its message names the member.
  if (s.failure) return Fail(*s.failure);
  if (status != yajl_status_ok) {
    // yajl allocates this text, so it is copied into the error first and then given back through
    // yajl_free_error.
    unsigned char* text = yajl_get_error(s.parser.get(), 0, nullptr, 0);
    s.failure = Error(fmt::format("proof: not JSON: {}", reinterpret_cast<const char*>(text)));
    yajl_free_error(s.parser.get(), text);
    return Fail(*s.failure);
  }
  return {};
}

Result<Proof> ProofReader::Finish() {
  State& s = *state_;
  // An empty chunk adds nothing to the document but repeats an earlier failure and catches a null
  // parser before it is used below.
  if (auto fed = Feed({}); !fed) return Fail(std::move(fed.error()));
  if (yajl_complete_parse(s.parser.get()) != yajl_status_ok) {
    unsigned char* text = yajl_get_error(s.parser.get(), 0, nullptr, 0);
    s.failure = Error(fmt::format("proof: not JSON: {}", reinterpret_cast<const char*>(text)));
    yajl_free_error(s.parser.get(), text);
    return Fail(*s.failure);
  }
  if (s.failure) return Fail(*s.failure);
  // Members may come in any order, so their presence is judged only here. The format goes first,
  // so that a document of another format is told so and not that some member is missing.
  if (!s.seen.contains("format")) return Fail("format: missing");
  if (s.format != kFormat) {
    return Fail(
        fmt::format("format: unknown proof format \"{}\" (want \"{}\")", s.format, kFormat));
  }
  for (std::string_view path :
       {"verificationBlock", "anchor", "stretch", "verificationBlock.version",
        "verificationBlock.primeChainId", "verificationBlock.primeBlockId",
        "verificationBlock.zrId", "verificationBlock.timestamp",
        "verificationBlock.verifierPublicKey", "verificationBlock.verifierSignature",
        "verifierPublicKey", "anchor.chain", "anchor.chainId", "anchor.transactionHash",
        "anchor.block", "anchor.digest", "stretch.before", "stretch.after"}) {
    if (!s.seen.contains(path)) return Fail(fmt::format("{}: missing", path));
  }
  return std::move(s.proof);
}

}  // namespace vd::audit
