#include "shared/crypto/keys.h"

#include <fmt/format.h>

#include "cmd/validatorctl/command.h"

namespace vd::validatorctl {
namespace {

Result<int> runKeys(Session& session) {
  auto cfg = session.Config();
  if (!cfg) return Fail(std::move(cfg.error()));
  const config::ValidatorConfig& validator = (*cfg)->Validator;
  auto keys = crypto::ParsePrivateKey(validator.PrivateKey, validator.PrivateKeyFormat);
  if (!keys) return Fail("read validator.privateKey", std::move(keys.error()));
  session.Print(fmt::format("verifier public key: {}\n", crypto::PublicKeyHex(keys->Public)));
  return kExitOk;
}

}  // namespace

Command KeysCommand() {
  return Command{
      .name = "keys",
      .synopsis = "[options]",
      .summary = "Show the public key and the addresses the keys of the configuration give",
      .description =
          "Shows the verifier's public key as the relay and the verification blocks carry it\n"
          "(lower-case hex of the compressed key), read from validator.privateKey. Private\n"
          "keys are never shown.",
      .define = nullptr,
      .run = runKeys,
  };
}

}  // namespace vd::validatorctl
