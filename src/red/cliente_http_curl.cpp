#include "red/cliente_http_curl.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <mutex>
#include <string>

#include "comun/registro.h"
#include "trovak/configuracion.h"

namespace trovak {

namespace {

void iniciarCurl() {
  static std::once_flag una;
  std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Almacén de CA del cliente: el del sistema que usaría libcurl (archivo y carpeta) y, en
// la compilación de pruebas, también la CA de pruebas. El producto no tiene esa ruta.
std::shared_ptr<void> crearAlmacenCA() {
  X509_STORE* almacen = X509_STORE_new();
  if (almacen == nullptr) return nullptr;
  const char* archivo = nullptr;
  const char* carpeta = nullptr;
  if (CURL* e = curl_easy_init()) {
    curl_easy_getinfo(e, CURLINFO_CAINFO, &archivo);
    curl_easy_getinfo(e, CURLINFO_CAPATH, &carpeta);
    const std::string a = archivo != nullptr ? archivo : "";
    const std::string c = carpeta != nullptr ? carpeta : "";
    curl_easy_cleanup(e);
    bool cargado = false;
    if (!a.empty()) cargado = X509_STORE_load_file(almacen, a.c_str()) == 1;
    if (!c.empty()) cargado = X509_STORE_load_path(almacen, c.c_str()) == 1 || cargado;
    if (a.empty() && c.empty()) cargado = X509_STORE_set_default_paths(almacen) == 1;
    if (!cargado) registrar("No se pudo cargar el almacén de CA del sistema");
  }
  if constexpr (config::esPrueba) {
    if (!config::caPruebas.empty() &&
        X509_STORE_load_file(almacen, std::string(config::caPruebas).c_str()) != 1)
      registrar("No se pudo cargar la CA de pruebas: " + std::string(config::caPruebas));
  }
  ERR_clear_error();
  return std::shared_ptr<void>(almacen, [](void* p) { X509_STORE_free(static_cast<X509_STORE*>(p)); });
}

// Cada conexión TLS nueva usa el almacén compartido del cliente.
CURLcode ponerAlmacenCA(CURL*, void* ctx, void* almacen) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ctx), static_cast<X509_STORE*>(almacen));
  return CURLE_OK;
}

}  // namespace

ClienteHTTPCurl::ClienteHTTPCurl(const AjustesClienteHTTP& ajustes) : ajustes_(ajustes), turnos_(ajustes) {
  iniciarCurl();
  almacenCA_ = crearAlmacenCA();
}

MultiCurl ClienteHTTPCurl::nuevoMulti() const {
  MultiCurl m(curl_multi_init());
  if (!m) return m;
  // Un manejador multi sirve a una sola petición a la vez: guarda como mucho una conexión.
  curl_multi_setopt(m.get(), CURLMOPT_MAXCONNECTS, 1L);
  curl_multi_setopt(m.get(), CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
  return m;
}

void ClienteHTTPCurl::configurar(CURL* e) const {
  using std::chrono::milliseconds;
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Sin proxy, diga lo que diga el entorno; las redirecciones nunca se siguen.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // HTTP/2 ofrecido por ALPN; TLS 1.2 como mínimo; sin reanudar sesiones TLS.
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Cada conexión nueva resuelve su nombre: sin caché de DNS.
  curl_easy_setopt(e, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  // Cortar una petición no espera a que termine una resolución lenta: el hilo del
  // resolvedor se suelta y termina por su cuenta.
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, static_cast<long>(ajustes_.PeriodoKeepAliveTCP.count()));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, static_cast<long>(ajustes_.PeriodoKeepAliveTCP.count()));
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(ajustes_.VidaOciosa.count()));
  // Los plazos de fase y de petición los vigila la sonda; estos de libcurl son una red de
  // seguridad algo más amplia.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(milliseconds(ajustes_.PlazoPeticion).count()) + 500L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(milliseconds(ajustes_.PlazoMarcado + ajustes_.PlazoTLS).count()) + 500L);
  if (!ajustes_.MantenerConexion) {
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  }
  // Con el almacén del cliente, libcurl no carga otro por conexión. Si el motor TLS de
  // libcurl no admite la función, se queda su almacén por omisión.
  if (almacenCA_ && curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, almacenCA_.get()) == CURLE_OK &&
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &ponerAlmacenCA) == CURLE_OK) {
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
}

std::shared_ptr<ClienteHTTP> crearClienteHTTPS(const AjustesClienteHTTP& ajustes) {
  return std::make_shared<ClienteHTTPCurl>(ajustes);
}

}  // namespace trovak
