// Conexión TCP con TLS en Windows: un socket de Winsock que avisa por un evento
// (WSAEventSelect) y Schannel (SSPI) para el TLS. La verificación del certificado no la hace
// Schannel por su cuenta (ISC_REQ_MANUAL_CRED_VALIDATION): la cadena y el nombre se comprueban
// con CertGetCertificateChain y CertVerifyCertificateChainPolicy (CERT_CHAIN_POLICY_SSL), así se
// sabe que un fallo es del certificado y, en la compilación de pruebas, se admite también la CA
// de pruebas como raíz sin dejar de comprobar el nombre.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#define SECURITY_WIN32
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "plataforma/conexion_tls.h"
#include "plataforma/windows/manejador_windows.h"
#include "plataforma/windows/texto_windows.h"
#include "plataforma/windows/winsock_windows.h"

namespace trovak::plataforma {

namespace {

Error falla(CodigoError c, std::string texto) { return {std::move(texto), c}; }

std::string hex(long v) {
  std::ostringstream s;
  s << "0x" << std::hex << static_cast<unsigned long>(v);
  return s.str();
}

// Credenciales de Schannel, liberadas al salir de su ámbito.
class Credencial {
 public:
  Credencial() { SecInvalidateHandle(&h_); }
  ~Credencial() {
    if (SecIsValidHandle(&h_)) ::FreeCredentialsHandle(&h_);
  }
  Credencial(const Credencial&) = delete;
  Credencial& operator=(const Credencial&) = delete;
  CredHandle* get() { return &h_; }
  bool valida() const { return SecIsValidHandle(&h_); }

 private:
  CredHandle h_;
};

// Contexto de seguridad de Schannel, borrado al salir de su ámbito.
class ContextoSeguridad {
 public:
  ContextoSeguridad() { SecInvalidateHandle(&h_); }
  ~ContextoSeguridad() {
    if (SecIsValidHandle(&h_)) ::DeleteSecurityContext(&h_);
  }
  ContextoSeguridad(const ContextoSeguridad&) = delete;
  ContextoSeguridad& operator=(const ContextoSeguridad&) = delete;
  CtxtHandle* get() { return &h_; }
  bool valido() const { return SecIsValidHandle(&h_); }

 private:
  CtxtHandle h_;
};

// Búfer que entrega SSPI (ISC_REQ_ALLOCATE_MEMORY), liberado con FreeContextBuffer.
struct BuferSSPI {
  SecBuffer b{0, SECBUFFER_TOKEN, nullptr};
  ~BuferSSPI() {
    if (b.pvBuffer != nullptr) ::FreeContextBuffer(b.pvBuffer);
  }
};

// Contexto de certificado, cadena y almacén, liberados al salir de su ámbito.
struct Certificado {
  PCCERT_CONTEXT p = nullptr;
  ~Certificado() {
    if (p != nullptr) ::CertFreeCertificateContext(p);
  }
};
struct Cadena {
  PCCERT_CHAIN_CONTEXT p = nullptr;
  ~Cadena() {
    if (p != nullptr) ::CertFreeCertificateChain(p);
  }
};
struct Almacen {
  HCERTSTORE h = nullptr;
  ~Almacen() {
    if (h != nullptr) ::CertCloseStore(h, 0);
  }
};

// El primer certificado de un archivo PEM, en DER. Vacío si no se pudo leer.
std::vector<BYTE> leerPEM(std::string_view ruta) {
  std::ifstream f{std::string(ruta), std::ios::binary};
  std::stringstream s;
  s << f.rdbuf();
  const std::string pem = s.str();
  DWORD largo = 0;
  if (pem.empty() || !::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                             CRYPT_STRING_BASE64HEADER, nullptr, &largo, nullptr, nullptr))
    return {};
  std::vector<BYTE> der(largo);
  if (!::CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              der.data(), &largo, nullptr, nullptr))
    return {};
  der.resize(largo);
  return der;
}

// Política SSL sobre la cadena: nombre del host, uso y raíz. `ignorarRaiz` deja pasar solo una
// raíz desconocida (la CA de pruebas ya comprobada por quien llama).
DWORD politicaSSL(PCCERT_CHAIN_CONTEXT cadena, std::wstring& host, bool ignorarRaiz) {
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // SECURITY_FLAG_IGNORE_UNKNOWN_CA, de wininet.h (que no hace falta por nada más).
  constexpr DWORD kIgnorarCADesconocida = 0x00000100;
  ssl.fdwChecks = ignorarRaiz ? kIgnorarCADesconocida : 0;
  ssl.pwszServerName = host.data();
  CERT_CHAIN_POLICY_PARA para{};
  para.cbSize = sizeof para;
  para.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS estado{};
  estado.cbSize = sizeof estado;
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, cadena, &para, &estado))
    return static_cast<DWORD>(CERT_E_CHAINING);
  return estado.dwError;
}

// Motor de cadenas de certificados del proceso, creado una vez: al crearlo el sistema carga sus
// raíces de confianza (bajo Wine, cientos de ms leyendo las del sistema anfitrión), un coste que
// no es de la negociación. Como el almacén de CA del cliente de libcurl, se carga antes de medir.
class MotorCadenas {
 public:
  static HCERTCHAINENGINE get() {
    static MotorCadenas motor;
    return motor.h_;
  }
  MotorCadenas(const MotorCadenas&) = delete;
  MotorCadenas& operator=(const MotorCadenas&) = delete;

 private:
  MotorCadenas() {
    // Abrir el almacén de raíces hace que el sistema las cargue ya (Wine las importa del
    // anfitrión la primera vez que un proceso lo abre; el motor solo lo haría en la primera cadena).
    if (HCERTSTORE raices = ::CertOpenSystemStoreW(0, L"ROOT")) ::CertCloseStore(raices, 0);
    // El tamaño de la forma sin raíces exclusivas: la admiten todas las versiones (y Wine no
    // admite la más larga de las cabeceras de MinGW).
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveRoot);
    if (!::CertCreateCertificateChainEngine(&config, &h_)) h_ = nullptr;  // nulo: el motor por omisión
  }
  ~MotorCadenas() {
    if (h_ != nullptr) ::CertFreeCertificateChainEngine(h_);
  }
  HCERTCHAINENGINE h_ = nullptr;
};

class ConexionTLSWindows final : public ConexionTLS {
 public:
  ConexionTLSWindows(Manejador listo, Manejador despertador)
      : listo_(std::move(listo)), despertador_(std::make_shared<Manejador>(std::move(despertador))) {}

  // Credenciales de cliente de Schannel. Se piden al crear la conexión y no al negociar: bajo
  // Wine la primera petición del proceso carga GnuTLS (cientos de ms) y eso no es la red.
  bool prepararCredencial() {
    SCHANNEL_CRED datos{};
    datos.dwVersion = SCHANNEL_CRED_VERSION;
    datos.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
    datos.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    TimeStamp vence{};
    SECURITY_STATUS r =
        ::AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                    nullptr, &datos, nullptr, nullptr, credencial_.get(), &vence);
    if (r != SEC_E_OK) {
      // Schannel de algunas versiones no admite TLS 1.3 en SCHANNEL_CRED: solo 1.2.
      datos.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
      r = ::AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                      nullptr, &datos, nullptr, nullptr, credencial_.get(), &vence);
    }
    return r == SEC_E_OK;
  }

  ~ConexionTLSWindows() override {
    // Aviso de cierre ordenado al servidor si la sesión quedó sana; sin esperar respuesta.
    if (sesionLista_ && s_) cerrarTLS();
  }

  Resultado<> conectarTCP(const ContextoPtr& ctx, const DireccionIP& ip, std::uint16_t puerto,
                          InstanteConexion hasta) override {
    sockaddr_storage dir{};
    int largo = 0;
    if (const auto v4 = comoIPv4(ip)) {
      auto* d = reinterpret_cast<sockaddr_in*>(&dir);
      d->sin_family = AF_INET;
      d->sin_port = ::htons(puerto);
      std::memcpy(&d->sin_addr, v4->data(), 4);
      largo = sizeof(sockaddr_in);
    } else if (ip.size() == 16) {
      auto* d = reinterpret_cast<sockaddr_in6*>(&dir);
      d->sin6_family = AF_INET6;
      d->sin6_port = ::htons(puerto);
      std::memcpy(&d->sin6_addr, ip.data(), 16);
      largo = sizeof(sockaddr_in6);
    } else {
      return falla(CodigoError::interno, "dirección IP no válida");
    }
    Socket s(::WSASocketW(dir.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (!s) return falla(CodigoError::interno, "socket: " + std::to_string(::WSAGetLastError()));
    // El evento avisa de cada cambio; WSAEventSelect deja además el socket sin bloqueo.
    if (::WSAEventSelect(s.get(), listo_.get(), FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0)
      return falla(CodigoError::interno, "WSAEventSelect: " + std::to_string(::WSAGetLastError()));
    BOOL si = TRUE;
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&si), sizeof si);
    ::setsockopt(s.get(), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&si), sizeof si);
    s_ = std::move(s);
    if (::connect(s_.get(), reinterpret_cast<const sockaddr*>(&dir), largo) == 0) return {};
    if (::WSAGetLastError() != WSAEWOULDBLOCK)
      return falla(CodigoError::interno, "connect: " + std::to_string(::WSAGetLastError()));
    for (;;) {
      WSANETWORKEVENTS ev{};
      if (Resultado<> e = esperar(ctx, hasta, ev); !e.ok()) return e;
      if (ev.lNetworkEvents & FD_CONNECT) {
        const int error = ev.iErrorCode[FD_CONNECT_BIT];
        if (error == 0) return {};
        return falla(CodigoError::interno, "connect: " + std::to_string(error));
      }
    }
  }

  Resultado<> negociarTLS(const ContextoPtr& ctx, std::string_view host, std::string_view caExtra,
                          InstanteConexion hasta) override {
    host_ = anchoDesdeUtf8(host).value_or(std::wstring());
    caExtra_ = std::string(caExtra);
    if (!credencial_.valida()) return falla(CodigoError::interno, "sin credenciales de Schannel");
    TimeStamp vence{};
    SECURITY_STATUS r = SEC_E_OK;

    // ALPN: solo HTTP/1.1 (el analizador de respuestas es el de HTTP/1.1).
    static constexpr char kProtocolo[] = "http/1.1";
    std::vector<unsigned char> alpn(sizeof(unsigned long) + sizeof(SEC_APPLICATION_PROTOCOL_NEGOTIATION_EXT) +
                                    sizeof(unsigned short) + 1 + sizeof kProtocolo - 1);
    {
      auto* p = reinterpret_cast<SEC_APPLICATION_PROTOCOLS*>(alpn.data());
      p->ProtocolListsSize = static_cast<unsigned long>(alpn.size() - sizeof(unsigned long));
      p->ProtocolLists[0].ProtoNegoExt = SecApplicationProtocolNegotiationExt_ALPN;
      p->ProtocolLists[0].ProtocolListSize = static_cast<unsigned short>(1 + sizeof kProtocolo - 1);
      p->ProtocolLists[0].ProtocolList[0] = static_cast<unsigned char>(sizeof kProtocolo - 1);
      std::memcpy(&p->ProtocolLists[0].ProtocolList[1], kProtocolo, sizeof kProtocolo - 1);
    }

    const DWORD pedido = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                         ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                         ISC_REQ_MANUAL_CRED_VALIDATION;
    bool primera = true;
    for (;;) {
      SecBuffer entrada[2] = {{0, SECBUFFER_EMPTY, nullptr}, {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc descEntrada{SECBUFFER_VERSION, 2, entrada};
      if (primera) {
        entrada[0] = {static_cast<unsigned long>(alpn.size()), SECBUFFER_APPLICATION_PROTOCOLS, alpn.data()};
        descEntrada.cBuffers = 1;
      } else {
        entrada[0] = {static_cast<unsigned long>(cifrado_.size()), SECBUFFER_TOKEN, cifrado_.data()};
      }
      BuferSSPI salida;
      SecBufferDesc descSalida{SECBUFFER_VERSION, 1, &salida.b};
      ULONG obtenido = 0;
      r = ::InitializeSecurityContextW(credencial_.get(), primera ? nullptr : contexto_.get(),
                                       primera ? host_.data() : nullptr, pedido, 0, 0, &descEntrada, 0,
                                       primera ? contexto_.get() : nullptr, &descSalida, &obtenido, &vence);
      primera = false;
      if (r == SEC_E_INCOMPLETE_MESSAGE) {
        if (Resultado<> e = recibirCifrado(ctx, hasta); !e.ok()) return e;
        continue;
      }
      if (salida.b.cbBuffer > 0 && salida.b.pvBuffer != nullptr) {
        if (Resultado<> e = enviarCrudo(
                ctx, {static_cast<const std::uint8_t*>(salida.b.pvBuffer), salida.b.cbBuffer}, hasta);
            !e.ok())
          return e;
      }
      if (r != SEC_E_OK && r != SEC_I_CONTINUE_NEEDED && r != SEC_I_INCOMPLETE_CREDENTIALS)
        return falla(claseDeSSPI(r), "InitializeSecurityContext: " + hex(r));
      // Lo que sobró tras el mensaje de la negociación se queda para la vuelta siguiente (o,
      // al terminar, son ya datos de la aplicación).
      if (entrada[1].BufferType == SECBUFFER_EXTRA && entrada[1].cbBuffer > 0) {
        cifrado_.erase(cifrado_.begin(), cifrado_.end() - entrada[1].cbBuffer);
      } else if (r != SEC_I_INCOMPLETE_CREDENTIALS) {
        cifrado_.clear();
      }
      if (r == SEC_E_OK) break;
      if (r == SEC_I_CONTINUE_NEEDED && cifrado_.empty()) {
        if (Resultado<> e = recibirCifrado(ctx, hasta); !e.ok()) return e;
      }
    }
    if (Resultado<> e = verificarCertificado(); !e.ok()) return e;
    if (::QueryContextAttributesW(contexto_.get(), SECPKG_ATTR_STREAM_SIZES, &tamanos_) != SEC_E_OK)
      return falla(CodigoError::interno, "QueryContextAttributes(STREAM_SIZES)");
    sesionLista_ = true;
    return {};
  }

  Resultado<> escribir(const ContextoPtr& ctx, std::span<const std::uint8_t> datos,
                       InstanteConexion hasta) override {
    if (!sesionLista_) return falla(CodigoError::interno, "sesión TLS no negociada");
    std::vector<std::uint8_t> registro;
    while (!datos.empty()) {
      const std::size_t n = std::min<std::size_t>(datos.size(), tamanos_.cbMaximumMessage);
      registro.assign(tamanos_.cbHeader + n + tamanos_.cbTrailer, 0);
      std::memcpy(registro.data() + tamanos_.cbHeader, datos.data(), n);
      SecBuffer b[4] = {
          {tamanos_.cbHeader, SECBUFFER_STREAM_HEADER, registro.data()},
          {static_cast<unsigned long>(n), SECBUFFER_DATA, registro.data() + tamanos_.cbHeader},
          {tamanos_.cbTrailer, SECBUFFER_STREAM_TRAILER, registro.data() + tamanos_.cbHeader + n},
          {0, SECBUFFER_EMPTY, nullptr},
      };
      SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
      const SECURITY_STATUS r = ::EncryptMessage(contexto_.get(), 0, &desc, 0);
      if (r != SEC_E_OK) return falla(CodigoError::interno, "EncryptMessage: " + hex(r));
      const std::size_t total = b[0].cbBuffer + b[1].cbBuffer + b[2].cbBuffer;
      if (Resultado<> e = enviarCrudo(ctx, {registro.data(), total}, hasta); !e.ok()) return e;
      datos = datos.subspan(n);
    }
    return {};
  }

  Resultado<std::size_t> leer(const ContextoPtr& ctx, std::span<std::uint8_t> destino,
                              InstanteConexion hasta) override {
    if (!sesionLista_ && plano_.empty())
      return falla(cerradaTLS_ ? CodigoError::cerrado : CodigoError::interno, "sin sesión TLS");
    while (plano_.empty()) {
      if (cerradaTLS_) return falla(CodigoError::cerrado, "fin de la sesión TLS");
      bool incompleto = false;
      if (!cifrado_.empty()) {
        if (Resultado<> e = descifrar(incompleto); !e.ok()) return std::move(e).error();
        if (!plano_.empty() || cerradaTLS_) continue;
      }
      if (cifrado_.empty() || incompleto) {
        if (Resultado<> e = recibirCifrado(ctx, hasta); !e.ok()) return std::move(e).error();
      }
    }
    const std::size_t leidos = std::min(destino.size(), plano_.size());
    std::memcpy(destino.data(), plano_.data(), leidos);
    plano_.erase(plano_.begin(), plano_.begin() + static_cast<std::ptrdiff_t>(leidos));
    return leidos;
  }

  bool reutilizable() override {
    if (!sesionLista_ || cerradaTLS_ || !plano_.empty() || !s_) return false;
    // Lo que haya llegado sin pedirlo: el fin de la sesión, un cierre TCP o un mensaje TLS
    // posterior a la negociación (los billetes de sesión de TLS 1.3 no impiden reutilizarla).
    for (;;) {
      char c;
      const int n = ::recv(s_.get(), &c, 1, MSG_PEEK);
      if (n == 0) return false;
      if (n < 0) return ::WSAGetLastError() == WSAEWOULDBLOCK && cifrado_.empty();
      std::uint8_t buf[4096];
      const int m = ::recv(s_.get(), reinterpret_cast<char*>(buf), sizeof buf, 0);
      if (m <= 0) return false;
      cifrado_.insert(cifrado_.end(), buf, buf + m);
      bool incompleto = false;
      if (!descifrar(incompleto).ok() || cerradaTLS_ || !plano_.empty()) return false;
    }
  }

 private:
  static CodigoError claseDeSSPI(SECURITY_STATUS r) {
    switch (r) {
      case SEC_E_CERT_EXPIRED:
      case SEC_E_CERT_UNKNOWN:
      case SEC_E_UNTRUSTED_ROOT:
      case SEC_E_WRONG_PRINCIPAL:
      case static_cast<SECURITY_STATUS>(CERT_E_CN_NO_MATCH):
      case static_cast<SECURITY_STATUS>(CERT_E_UNTRUSTEDROOT):
        return CodigoError::certificado;
      default:
        return CodigoError::interno;
    }
  }

  // Cadena del certificado del servidor hasta una raíz de confianza del sistema (o la CA de
  // pruebas) y nombre del host, con la política SSL de Windows.
  Resultado<> verificarCertificado() {
    Certificado servidor;
    if (::QueryContextAttributesW(contexto_.get(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &servidor.p) !=
            SEC_E_OK ||
        servidor.p == nullptr)
      return falla(CodigoError::certificado, "el servidor no presentó certificado");
    // Los intermedios que mandó el servidor y, en pruebas, la CA de pruebas.
    Almacen extra;
    extra.h = ::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
    Almacen prueba;
    std::vector<BYTE> derPrueba;
    if (extra.h != nullptr) {
      if (servidor.p->hCertStore != nullptr)
        ::CertAddStoreToCollection(extra.h, servidor.p->hCertStore, 0, 0);
      if (!caExtra_.empty()) {
        derPrueba = leerPEM(caExtra_);
        prueba.h = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
        if (prueba.h != nullptr && !derPrueba.empty() &&
            ::CertAddEncodedCertificateToStore(prueba.h, X509_ASN_ENCODING, derPrueba.data(),
                                               static_cast<DWORD>(derPrueba.size()), CERT_STORE_ADD_ALWAYS,
                                               nullptr))
          ::CertAddStoreToCollection(extra.h, prueba.h, 0, 0);
      }
    }
    char uso[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usos[] = {uso};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usos;
    Cadena cadena;
    if (!::CertGetCertificateChain(MotorCadenas::get(), servidor.p, nullptr, extra.h, &para, 0, nullptr,
                                   &cadena.p))
      return falla(CodigoError::certificado, "CertGetCertificateChain: " + std::to_string(::GetLastError()));
    // El estado de confianza de la cadena se mira además de la política: el de Wine da la
    // política SSL por buena con una cadena que no llega a ninguna raíz de confianza. Solo la CA
    // de pruebas, si es exactamente la raíz, puede ser una raíz no confiable; la revocación no se
    // pide y sus avisos no cuentan.
    const bool raizPrueba = !derPrueba.empty() && raizEs(cadena.p, derPrueba);
    DWORD estado = cadena.p->TrustStatus.dwErrorStatus;
    estado &= ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
    if (raizPrueba) estado &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
    if (estado != CERT_TRUST_NO_ERROR)
      return falla(CodigoError::certificado,
                   "cadena de certificados no válida: " + hex(static_cast<long>(estado)));
    const DWORD error = politicaSSL(cadena.p, host_, raizPrueba);
    if (error != 0)
      return falla(CodigoError::certificado, "certificado rechazado: " + hex(static_cast<long>(error)));
    return {};
  }

  // La raíz de la cadena es exactamente el certificado `der`.
  static bool raizEs(PCCERT_CHAIN_CONTEXT cadena, const std::vector<BYTE>& der) {
    if (cadena->cChain == 0 || cadena->rgpChain[0]->cElement == 0) return false;
    const CERT_SIMPLE_CHAIN* simple = cadena->rgpChain[0];
    const CERT_CONTEXT* raiz = simple->rgpElement[simple->cElement - 1]->pCertContext;
    return raiz->cbCertEncoded == der.size() && std::memcmp(raiz->pbCertEncoded, der.data(), der.size()) == 0;
  }

  // Descifra lo que haya en `cifrado_`: datos a `plano_`, lo sobrante queda. `incompleto` si
  // falta el resto de un registro.
  Resultado<> descifrar(bool& incompleto) {
    incompleto = false;
    while (!cifrado_.empty()) {
      SecBuffer b[4] = {
          {static_cast<unsigned long>(cifrado_.size()), SECBUFFER_DATA, cifrado_.data()},
          {0, SECBUFFER_EMPTY, nullptr},
          {0, SECBUFFER_EMPTY, nullptr},
          {0, SECBUFFER_EMPTY, nullptr},
      };
      SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
      const std::uint8_t tipoRegistro = cifrado_.front();
      SECURITY_STATUS r = ::DecryptMessage(contexto_.get(), &desc, 0, nullptr);
      if (r == SEC_E_INCOMPLETE_MESSAGE) {
        incompleto = true;
        return {};
      }
      if (r != SEC_E_OK && r != SEC_I_CONTEXT_EXPIRED && r != SEC_I_RENEGOTIATE)
        return falla(CodigoError::interno, "DecryptMessage: " + hex(r));
      std::vector<std::uint8_t> sobra;
      for (const SecBuffer& x : b) {
        if (x.BufferType == SECBUFFER_DATA && x.cbBuffer > 0) {
          const auto* p = static_cast<const std::uint8_t*>(x.pvBuffer);
          plano_.insert(plano_.end(), p, p + x.cbBuffer);
        } else if (x.BufferType == SECBUFFER_EXTRA && x.cbBuffer > 0) {
          sobra.assign(cifrado_.end() - x.cbBuffer, cifrado_.end());
        }
      }
      // Una alerta de TLS 1.2 (registro de tipo 21, sin cifrar su tipo) que no da datos es el
      // fin de la sesión: Windows lo dice con SEC_I_CONTEXT_EXPIRED; el Schannel de Wine, con
      // SEC_E_OK y cero bytes.
      constexpr std::uint8_t kRegistroAlerta = 21;
      bool hayDatos = false;
      for (const SecBuffer& x : b) hayDatos = hayDatos || (x.BufferType == SECBUFFER_DATA && x.cbBuffer > 0);
      if (r == SEC_E_OK && !hayDatos && tipoRegistro == kRegistroAlerta) r = SEC_I_CONTEXT_EXPIRED;
      cifrado_ = std::move(sobra);
      if (r == SEC_I_CONTEXT_EXPIRED) {
        cerradaTLS_ = true;
        sesionLista_ = false;
        return {};
      }
      if (r == SEC_I_RENEGOTIATE) {
        // Un mensaje de la negociación tras ella (en TLS 1.3, un billete de sesión): se entrega
        // a Schannel; el cliente no renegocia.
        if (Resultado<> e = procesarMensajeNegociacion(); !e.ok()) return e;
      }
    }
    return {};
  }

  Resultado<> procesarMensajeNegociacion() {
    SecBuffer entrada[2] = {{static_cast<unsigned long>(cifrado_.size()), SECBUFFER_TOKEN, cifrado_.data()},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc descEntrada{SECBUFFER_VERSION, 2, entrada};
    BuferSSPI salida;
    SecBufferDesc descSalida{SECBUFFER_VERSION, 1, &salida.b};
    ULONG obtenido = 0;
    TimeStamp vence{};
    const SECURITY_STATUS r = ::InitializeSecurityContextW(
        credencial_.get(), contexto_.get(), nullptr,
        ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY | ISC_REQ_EXTENDED_ERROR |
            ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION,
        0, 0, cifrado_.empty() ? nullptr : &descEntrada, 0, nullptr, &descSalida, &obtenido, &vence);
    if (r != SEC_E_OK && r != SEC_I_CONTINUE_NEEDED)
      return falla(CodigoError::interno, "InitializeSecurityContext tras la negociación: " + hex(r));
    if (entrada[1].BufferType == SECBUFFER_EXTRA && entrada[1].cbBuffer > 0)
      cifrado_.erase(cifrado_.begin(), cifrado_.end() - entrada[1].cbBuffer);
    else
      cifrado_.clear();
    return {};
  }

  // Aviso de cierre TLS (close_notify), sin esperar nada.
  void cerrarTLS() {
    DWORD tipo = SCHANNEL_SHUTDOWN;
    SecBuffer b{sizeof tipo, SECBUFFER_TOKEN, &tipo};
    SecBufferDesc d{SECBUFFER_VERSION, 1, &b};
    if (::ApplyControlToken(contexto_.get(), &d) != SEC_E_OK) return;
    BuferSSPI salida;
    SecBufferDesc descSalida{SECBUFFER_VERSION, 1, &salida.b};
    ULONG obtenido = 0;
    TimeStamp vence{};
    if (::InitializeSecurityContextW(credencial_.get(), contexto_.get(), nullptr,
                                     ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_CONFIDENTIALITY, 0, 0,
                                     nullptr, 0, nullptr, &descSalida, &obtenido, &vence) == SEC_E_OK &&
        salida.b.cbBuffer > 0)
      ::send(s_.get(), static_cast<const char*>(salida.b.pvBuffer), static_cast<int>(salida.b.cbBuffer), 0);
  }

  Resultado<> enviarCrudo(const ContextoPtr& ctx, std::span<const std::uint8_t> datos,
                          InstanteConexion hasta) {
    while (!datos.empty()) {
      const int n = ::send(s_.get(), reinterpret_cast<const char*>(datos.data()),
                           static_cast<int>(std::min<std::size_t>(datos.size(), 1 << 20)), 0);
      if (n > 0) {
        datos = datos.subspan(static_cast<std::size_t>(n));
        continue;
      }
      if (::WSAGetLastError() != WSAEWOULDBLOCK)
        return falla(CodigoError::interno, "send: " + std::to_string(::WSAGetLastError()));
      WSANETWORKEVENTS ev{};
      if (Resultado<> e = esperar(ctx, hasta, ev); !e.ok()) return e;
    }
    return {};
  }

  // Añade a `cifrado_` lo que llegue del socket (al menos un byte).
  Resultado<> recibirCifrado(const ContextoPtr& ctx, InstanteConexion hasta) {
    std::uint8_t buf[16384];
    for (;;) {
      const int n = ::recv(s_.get(), reinterpret_cast<char*>(buf), sizeof buf, 0);
      if (n > 0) {
        cifrado_.insert(cifrado_.end(), buf, buf + n);
        return {};
      }
      if (n == 0) return falla(CodigoError::cerrado, "el servidor cerró la conexión");
      if (::WSAGetLastError() != WSAEWOULDBLOCK)
        return falla(CodigoError::interno, "recv: " + std::to_string(::WSAGetLastError()));
      WSANETWORKEVENTS ev{};
      if (Resultado<> e = esperar(ctx, hasta, ev); !e.ok()) return e;
    }
  }

  // Espera el evento del socket, la cancelación del contexto o `hasta`. Deja en `ev` los
  // avisos del socket (y vuelve a armar el evento).
  Resultado<> esperar(const ContextoPtr& ctx, InstanteConexion hasta, WSANETWORKEVENTS& ev) {
    // El aviso guarda su propia referencia al evento: puede llegar tarde sin tocar un
    // manejador ya cerrado.
    struct Aviso {
      const ContextoPtr& ctx;
      int id;
      ~Aviso() { ctx->quitarAviso(id); }
    } aviso{ctx, ctx->alCancelar([d = despertador_] { ::SetEvent(d->get()); })};
    for (;;) {
      if (ctx->terminado()) {
        return ctx->causa() == Contexto::Causa::plazoVencido
                   ? falla(CodigoError::plazo, "plazo de la petición vencido")
                   : falla(CodigoError::cancelado, "cancelado");
      }
      auto fin = hasta;
      if (const auto p = ctx->plazo(); p && *p < fin) fin = *p;
      const auto ahora = InstanteConexion::clock::now();
      if (ahora >= hasta) return falla(CodigoError::plazo, "plazo vencido");
      const auto espera = std::chrono::ceil<std::chrono::milliseconds>(fin - ahora).count();
      const HANDLE eventos[2] = {listo_.get(), despertador_->get()};
      const DWORD r = ::WaitForMultipleObjects(2, eventos, FALSE,
                                               static_cast<DWORD>(std::clamp<long long>(espera, 0, 60'000)));
      if (r == WAIT_OBJECT_0) {
        if (::WSAEnumNetworkEvents(s_.get(), listo_.get(), &ev) != 0)
          return falla(CodigoError::interno, "WSAEnumNetworkEvents: " + std::to_string(::WSAGetLastError()));
        return {};
      }
      if (r == WAIT_OBJECT_0 + 1) {
        ::ResetEvent(despertador_->get());
        continue;  // terminado() lo confirma
      }
      if (r != WAIT_TIMEOUT) return falla(CodigoError::interno, "WaitForMultipleObjects");
    }
  }

  Socket s_;
  Manejador listo_;
  std::shared_ptr<Manejador> despertador_;
  Credencial credencial_;
  ContextoSeguridad contexto_;
  SecPkgContext_StreamSizes tamanos_{};
  std::wstring host_;
  std::string caExtra_;
  std::vector<std::uint8_t> cifrado_;  // recibido y aún sin descifrar
  std::vector<std::uint8_t> plano_;    // descifrado y aún sin entregar
  bool sesionLista_ = false;
  bool cerradaTLS_ = false;
};

}  // namespace

void prepararConexionesTLS() {
  iniciarWinsock();
  MotorCadenas::get();
  // La primera credencial de Schannel del proceso carga la biblioteca TLS del sistema.
  ConexionTLSWindows prueba{Manejador(), Manejador()};
  prueba.prepararCredencial();
}

std::unique_ptr<ConexionTLS> nuevaConexionTLS() {
  if (!iniciarWinsock()) return nullptr;
  Manejador listo(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Manejador despertador(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!listo || !despertador) return nullptr;
  auto c = std::make_unique<ConexionTLSWindows>(std::move(listo), std::move(despertador));
  if (!c->prepararCredencial()) return nullptr;
  return c;
}

}  // namespace trovak::plataforma
