#pragma once
// Owning handles for OpenSSL objects: a std::unique_ptr whose deleter is the
// object's own free function. Every OpenSSL object the plugin and its tests
// create is held in one of these from the moment it exists, so that no
// throwing path can leak it.
//
// The header names the OpenSSL types by their struct tags and declares the
// free functions it needs (with OpenSSL's own signatures), so that a header
// holding a handle as a member does not pull the OpenSSL headers into every
// includer. Code that calls OpenSSL includes the OpenSSL headers as usual;
// a mismatch between a declaration here and OpenSSL's own is a compile error
// in every such file.
#include <memory>

struct bignum_st;
struct bio_st;
struct ECDSA_SIG_st;
struct evp_md_ctx_st;
struct evp_pkey_ctx_st;
struct evp_pkey_st;
struct pkcs7_st;
struct ssl_ctx_st;
struct ssl_st;
struct x509_st;
struct X509_extension_st;
struct X509_name_st;
struct x509_store_ctx_st;
struct x509_store_st;

extern "C" {
void BIO_free_all(bio_st* a);
void BN_free(bignum_st* a);
void ECDSA_SIG_free(ECDSA_SIG_st* sig);
void EVP_MD_CTX_free(evp_md_ctx_st* ctx);
void EVP_PKEY_CTX_free(evp_pkey_ctx_st* ctx);
void EVP_PKEY_free(evp_pkey_st* pkey);
void PKCS7_free(pkcs7_st* a);
void SSL_CTX_free(ssl_ctx_st* ctx);
void SSL_free(ssl_st* ssl);
void X509_EXTENSION_free(X509_extension_st* a);
void X509_NAME_free(X509_name_st* a);
void X509_STORE_CTX_free(x509_store_ctx_st* ctx);
void X509_STORE_free(x509_store_st* v);
void X509_free(x509_st* a);
}

namespace Tarnwick::Core {

// Calls `FreeFunction` on the object; OpenSSL's free functions accept null.
template <auto FreeFunction>
struct OpenSslDeleter {
  template <class T>
  void operator()(T* object) const {
    FreeFunction(object);
  }
};

// BIO_free_all also frees any BIO chained behind the first one.
using BioPtr = std::unique_ptr<bio_st, OpenSslDeleter<BIO_free_all>>;
using BignumPtr = std::unique_ptr<bignum_st, OpenSslDeleter<BN_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG_st, OpenSslDeleter<ECDSA_SIG_free>>;
using EvpMdCtxPtr = std::unique_ptr<evp_md_ctx_st, OpenSslDeleter<EVP_MD_CTX_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<evp_pkey_ctx_st, OpenSslDeleter<EVP_PKEY_CTX_free>>;
using EvpPkeyPtr = std::unique_ptr<evp_pkey_st, OpenSslDeleter<EVP_PKEY_free>>;
using Pkcs7Ptr = std::unique_ptr<pkcs7_st, OpenSslDeleter<PKCS7_free>>;
using SslCtxPtr = std::unique_ptr<ssl_ctx_st, OpenSslDeleter<SSL_CTX_free>>;
using SslPtr = std::unique_ptr<ssl_st, OpenSslDeleter<SSL_free>>;
using X509ExtensionPtr = std::unique_ptr<X509_extension_st, OpenSslDeleter<X509_EXTENSION_free>>;
using X509NamePtr = std::unique_ptr<X509_name_st, OpenSslDeleter<X509_NAME_free>>;
using X509Ptr = std::unique_ptr<x509_st, OpenSslDeleter<X509_free>>;
using X509StoreCtxPtr = std::unique_ptr<x509_store_ctx_st, OpenSslDeleter<X509_STORE_CTX_free>>;
using X509StorePtr = std::unique_ptr<x509_store_st, OpenSslDeleter<X509_STORE_free>>;

}  // namespace Tarnwick::Core
