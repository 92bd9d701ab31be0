// Secrets never leave the backend in an answer: stored passwords, tokens and keys are answered as
// kSecretMask, and so are the passwords written inside connection texts (URLs, DSNs). A write
// that sends the mask back keeps the stored secret. Serves the broker records and the database
// credentials alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::core::security {

inline constexpr std::string_view kSecretMask = "********";

// The connection text with every non-empty secret inside it replaced by kSecretMask: the password
// of each address's user information ("scheme://user:password@host", also without a scheme and in
// comma-separated lists of addresses) and the values of the query parameters "password", "passwd"
// and "pwd" (any letter case). A text without secrets comes back unchanged. With `lone_user`, a
// user information without a password is a secret as well (a token: "nats://token@host").
std::string MaskConnectionSecrets(std::string_view text, bool lone_user = false);

// `updated` with each secret that reads kSecretMask replaced by the secret at the same place of
// `stored` (the n-th secret of each, counted as MaskConnectionSecrets finds them); a mask with no
// stored secret at its place becomes empty. Other secrets of `updated` are kept as written.
std::string RestoreConnectionSecrets(std::string_view updated, std::string_view stored,
                                     bool lone_user = false);

// The non-empty secrets MaskConnectionSecrets masks in `text`, in order.
std::vector<std::string> ConnectionSecrets(std::string_view text, bool lone_user = false);

}  // namespace vorn::core::security
