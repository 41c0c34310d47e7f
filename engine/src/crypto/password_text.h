// Password text in the encodings the RAR key derivations hash.
//
// The engine receives passwords as 8-bit text (taken as UTF-8) or as wide text (UTF-32). RAR 3.x-4.x
// hashes the password as UTF-16LE, RAR5 as UTF-8. Conversions never fail: an 8-bit byte that does not
// start a valid UTF-8 sequence stands for the character of the same value (as in Latin-1), so that
// distinct 8-bit passwords stay distinct; a wide value that is no Unicode scalar (a surrogate, or above
// U+10FFFF) becomes U+FFFD.
#ifndef ORVELLE_ENGINE_CRYPTO_PASSWORD_TEXT_H
#define ORVELLE_ENGINE_CRYPTO_PASSWORD_TEXT_H

#include <string>
#include <string_view>

#include "crypto/secret.h"

namespace orvelle::crypto {

// UTF-8 password -> UTF-16LE bytes (characters above U+FFFF as surrogate pairs), for RAR 3.x-4.x.
SecretBytes PasswordUtf16Le(std::string_view utf8);

// Wide (UTF-32) password -> UTF-8, the one form the engine keeps; both key derivations take it.
SecretString PasswordUtf8(std::wstring_view wide);

// 8-bit password -> UTF-8: valid UTF-8 is kept as it is, other bytes are read as Latin-1.
SecretString PasswordUtf8(std::string_view eight_bit);

}  // namespace orvelle::crypto

#endif
