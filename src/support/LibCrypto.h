#pragma once
// OpenSSL's libcrypto, opened at its first use: hashing, signatures and the clipboard history's cipher
// all come after the window, and the library costs the launch a few milliseconds of loading.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include "support/SharedLibrary.h"

#define VELMO_LIBCRYPTO_FUNCTIONS(F)                                                                  \
    F(EVP_MD_CTX_new) F(EVP_MD_CTX_free) F(EVP_DigestInit_ex) F(EVP_DigestUpdate) F(EVP_DigestFinal_ex) \
    F(EVP_md5) F(EVP_sha256) F(EVP_sha512) F(RAND_bytes) F(EVP_DecodeBlock) F(EVP_DigestVerifyInit)   \
    F(EVP_DigestVerify) F(EVP_PKEY_free) F(EVP_PKEY_get_id) F(d2i_PUBKEY) F(EVP_CIPHER_CTX_new)       \
    F(EVP_CIPHER_CTX_free) F(EVP_CIPHER_CTX_ctrl) F(EVP_EncryptInit_ex) F(EVP_EncryptUpdate)          \
    F(EVP_EncryptFinal_ex) F(EVP_DecryptInit_ex) F(EVP_DecryptUpdate) F(EVP_DecryptFinal_ex)          \
    F(EVP_aes_256_gcm) F(OPENSSL_cleanse)

namespace velmo::support {

struct LibCrypto {
    VELMO_LIBCRYPTO_FUNCTIONS(VELMO_SHARED_FUNCTION)
};

// The functions, the library opened on the first call (from any thread). Throws std::runtime_error
// naming what is missing; tried again at the next call then.
const LibCrypto& libcrypto();

}  // namespace velmo::support
