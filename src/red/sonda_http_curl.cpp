// La petición de la sonda HTTPS sobre libcurl (Linux): los avisos de libcurl anotan los
// instantes de cada fase en la traza.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "plataforma/socket.h"
#include "red/cliente_http_curl.h"
#include "red/traza_http.h"
#include "red/url_https.h"

namespace trovak {

namespace {

using Reloj = std::chrono::steady_clock;
using std::chrono::microseconds;

// Estado de una petición en curso, compartido con las funciones de aviso de libcurl.
// Los avisos solo anotan instantes en la traza; `llenar` hace las cuentas.
struct Transferencia {
  trazaHTTPV2* traza = nullptr;
  CURL* easy = nullptr;
  bool https = false;
  InstanteHTTP origen;  // inicio de la transferencia para libcurl: base de sus CURLINFO_*_TIME_T

  bool dnsEnCurso = false;              // resolución iniciada y sin terminar
  std::optional<InstanteHTTP> marcado;  // inicio de la conexión en curso (DNS o primer socket)
  bool conexionEnCurso = false;         // se abrió un socket y aún no hay conexión lista
  int socketsNuevos = 0;                // sockets abiertos desde la última conexión obtenida
  bool tcpAnotado = false;              // ya se anotó la conexión TCP de esta conexión
  bool tlsEnCurso = false;              // negociación TLS iniciada y sin terminar
  std::optional<InstanteHTTP> tlsInicio;
  std::optional<InstanteHTTP> escrito;  // petición escrita en la última conexión

  bool cabecerasCompletas = false;  // llegaron todas las cabeceras de una respuesta final
  long estadoLeido = 0;             // estado de la última línea de estado leída
  bool primerByte = false;
  std::int64_t bytes = 0;        // bytes de cuerpo leídos
  bool limiteAlcanzado = false;  // se cortó la lectura en el límite
};

InstanteHTTP instanteCurl(const Transferencia& t, CURLINFO info) {
  curl_off_t us = 0;
  curl_easy_getinfo(t.easy, info, &us);
  return t.origen + microseconds(us);
}

curl_off_t tiempoCurl(const Transferencia& t, CURLINFO info) {
  curl_off_t us = 0;
  curl_easy_getinfo(t.easy, info, &us);
  return us;
}

void terminarDNS(Transferencia& t, bool ok, InstanteHTTP cuando) {
  if (!t.dnsEnCurso) return;
  t.dnsEnCurso = false;
  t.traza->finDNS(cuando, ok);
}

// TCP conectado en la conexión en curso: la negociación TLS empieza en ese momento.
void anotarTCP(Transferencia& t, InstanteHTTP conectado) {
  t.tcpAnotado = true;
  t.traza->finTCP(conectado, true);
  if (t.https) {
    t.tlsEnCurso = true;
    t.tlsInicio = conectado;
    t.traza->inicioTLS(conectado);
  }
}

// Anota lo que libcurl ya registró de la conexión en curso: el fin de TLS y, si el aviso
// de conexión no llegó, el fin de TCP por su tiempo de conexión.
void anotarConexion(Transferencia& t) {
  if (!t.conexionEnCurso) return;
  if (!t.tcpAnotado && tiempoCurl(t, CURLINFO_CONNECT_TIME_T) > 0)
    anotarTCP(t, instanteCurl(t, CURLINFO_CONNECT_TIME_T));
  if (t.tlsEnCurso && tiempoCurl(t, CURLINFO_APPCONNECT_TIME_T) > 0) {
    t.tlsEnCurso = false;
    t.traza->finTLS(instanteCurl(t, CURLINFO_APPCONNECT_TIME_T), true);
  }
}

// Avisos de libcurl: "Connected to" llega en cuanto el socket conecta, también cuando la
// negociación TLS luego falla (entonces libcurl no da su tiempo de conexión).
int alDepurar(CURL*, curl_infotype tipo, char* datos, size_t largo, void* usuario) {
  auto& t = *static_cast<Transferencia*>(usuario);
  if (tipo == CURLINFO_TEXT && t.conexionEnCurso && !t.tcpAnotado &&
      std::string_view(datos, largo).starts_with("Connected to "))
    anotarTCP(t, Reloj::now());
  return 0;
}

int alIniciarResolucion(void*, void*, void* datos) {
  auto& t = *static_cast<Transferencia*>(datos);
  const auto ahora = Reloj::now();
  t.dnsEnCurso = true;
  if (!t.conexionEnCurso) t.marcado = ahora;
  t.traza->inicioDNS(ahora);
  return 0;
}

curl_socket_t alAbrirSocket(void* datos, curlsocktype, curl_sockaddr* dir) {
  auto& t = *static_cast<Transferencia*>(datos);
  const auto ahora = Reloj::now();
  // libcurl acaba de anotar el fin de la resolución y abre el primer socket: su origen de
  // tiempos (que no es el instante en que se entregó la petición) queda fijado en nuestro
  // reloj, y los tiempos de conexión y TLS que da luego caen en la misma escala que los
  // instantes que anotan los avisos.
  if (!t.conexionEnCurso) {
    if (const curl_off_t resolucion = tiempoCurl(t, CURLINFO_NAMELOOKUP_TIME_T); resolucion > 0)
      t.origen = ahora - microseconds(resolucion);
  }
  terminarDNS(t, true, ahora);
  if (!t.conexionEnCurso) {
    t.conexionEnCurso = true;
    t.tcpAnotado = false;
    if (!t.marcado) t.marcado = ahora;
  }
  ++t.socketsNuevos;
  t.traza->inicioTCP(ahora);
  // El socket lo da el sistema, sin que lo hereden los procesos hijos.
  const plataforma::SocketSistema s = plataforma::abrirSocket(dir->family, dir->socktype, dir->protocol);
  return s == plataforma::kSocketInvalido ? CURL_SOCKET_BAD : static_cast<curl_socket_t>(s);
}

// Conexión lista (nueva o reutilizada): libcurl escribe la petición justo después.
int alObtenerConexion(void* datos, char*, char*, int, int) {
  auto& t = *static_cast<Transferencia*>(datos);
  anotarConexion(t);
  const bool reusada = t.socketsNuevos == 0;
  t.socketsNuevos = 0;
  t.conexionEnCurso = false;
  t.marcado.reset();
  t.traza->conexionObtenida(reusada);
  // Espera, primer byte y cabeceras se refieren a la última conexión obtenida.
  t.primerByte = false;
  t.cabecerasCompletas = false;
  t.estadoLeido = 0;
  t.escrito = Reloj::now();
  t.traza->peticionEscrita(*t.escrito, true);
  return CURL_PREREQFUNC_OK;
}

size_t alLeerCabecera(char* buf, size_t tam, size_t n, void* datos) {
  auto& t = *static_cast<Transferencia*>(datos);
  const size_t largo = tam * n;
  if (!t.primerByte) {
    t.primerByte = true;
    t.traza->primerByteRecibido(Reloj::now());
  }
  const std::string_view linea(buf, largo);
  if (linea.starts_with("HTTP/")) {
    const auto espacio = linea.find(' ');
    t.estadoLeido =
        espacio == std::string_view::npos ? 0 : std::atol(std::string(linea.substr(espacio + 1, 3)).c_str());
  } else if ((linea == "\r\n" || linea == "\n") && t.estadoLeido >= 200) {
    t.cabecerasCompletas = true;
  }
  return largo;
}

// El cuerpo se cuenta y se descarta; al llegar al límite se corta la transferencia.
size_t alLeerCuerpo(char*, size_t tam, size_t n, void* datos) {
  auto& t = *static_cast<Transferencia*>(datos);
  const auto largo = static_cast<std::int64_t>(tam * n);
  if (t.limiteAlcanzado) return 0;
  const std::int64_t tomados = std::min(largo, kLimiteCuerpoHTTP - t.bytes);
  t.bytes += tomados;
  if (t.bytes >= kLimiteCuerpoHTTP) t.limiteAlcanzado = true;
  return static_cast<size_t>(tomados);
}

Error errorDeCurl(CURLcode c, const char* detalle) {
  Error e;
  e.Texto = std::string(curl_easy_strerror(c));
  if (detalle != nullptr && *detalle != '\0') e.Texto += ": " + std::string(detalle);
  switch (c) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      e.Codigo = CodigoError::resolucion;
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
      e.Codigo = CodigoError::certificado;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      e.Codigo = CodigoError::plazo;
      break;
    case CURLE_PARTIAL_FILE:
      e.Codigo = CodigoError::finInesperado;
      break;
    default:
      e.Codigo = CodigoError::interno;
  }
  return e;
}

// Puente entre la cancelación del contexto (otro hilo) y el manejador multi en uso.
struct Despertador {
  std::mutex mu;
  CURLM* multi = nullptr;
  void despertar() {
    std::lock_guard<std::mutex> l(mu);
    if (multi != nullptr) curl_multi_wakeup(multi);
  }
  void soltar() {
    std::lock_guard<std::mutex> l(mu);
    multi = nullptr;
  }
};

// Primer plazo de fase o de petición aún pendiente, y el error que daría al vencer.
struct PlazoFase {
  Reloj::time_point cuando = Reloj::time_point::max();
  const char* motivo = nullptr;
  void considerar(Reloj::time_point t, const char* m) {
    if (t < cuando) {
      cuando = t;
      motivo = m;
    }
  }
};

PlazoFase plazoFase(const Transferencia& t, const AjustesClienteHTTP& a) {
  PlazoFase p;
  if (t.marcado && !t.tcpAnotado) p.considerar(*t.marcado + a.PlazoMarcado, kMotivoPlazoMarcado);
  if (t.tlsEnCurso && t.tlsInicio) p.considerar(*t.tlsInicio + a.PlazoTLS, kMotivoPlazoTLS);
  if (t.escrito && !t.cabecerasCompletas) p.considerar(*t.escrito + a.PlazoCabeceras, kMotivoPlazoCabeceras);
  return p;
}

// Ejecuta la transferencia en su manejador multi hasta que termine, venza un plazo o el
// contexto termine.
Resultado<> transferir(Transferencia& t, CURLM* multi, const ContextoPtr& ctx,
                       const AjustesClienteHTTP& ajustes) {
  auto despertador = std::make_shared<Despertador>();
  despertador->multi = multi;
  const int aviso = ctx->alCancelar([despertador] { despertador->despertar(); });

  Resultado<> fin;
  t.origen = Reloj::now();
  if (curl_multi_add_handle(multi, t.easy) != CURLM_OK) {
    despertador->soltar();
    ctx->quitarAviso(aviso);
    return Error{"no se pudo iniciar la petición", CodigoError::interno};
  }
  char detalle[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(t.easy, CURLOPT_ERRORBUFFER, detalle);
  bool terminada = false;
  while (true) {
    int activas = 0;
    const CURLMcode rc = curl_multi_perform(multi, &activas);
    anotarConexion(t);
    if (rc != CURLM_OK) {
      fin = Error{curl_multi_strerror(rc), CodigoError::interno};
      break;
    }
    int quedan = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &quedan)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) {
        terminada = true;
        if (msg->data.result != CURLE_OK && !(msg->data.result == CURLE_WRITE_ERROR && t.limiteAlcanzado))
          fin = errorDeCurl(msg->data.result, detalle);
      }
    }
    if (terminada) break;
    if (ctx->terminado()) {
      fin = errorDeContextoHTTP(*ctx);
      break;
    }
    const auto ahora = Reloj::now();
    const PlazoFase fase = plazoFase(t, ajustes);
    if (ahora >= fase.cuando) {
      fin = Error{fase.motivo, CodigoError::plazo};
      break;
    }
    auto hasta = fase.cuando;
    if (auto p = ctx->plazo(); p && *p < hasta) hasta = *p;
    hasta = std::min(hasta, ahora + std::chrono::seconds(1));
    // Redondeo hacia arriba: no despertar un instante antes del plazo y girar en vacío.
    const auto espera = std::chrono::ceil<std::chrono::milliseconds>(hasta - ahora).count();
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(espera, 0)), nullptr);
  }
  curl_multi_remove_handle(multi, t.easy);
  curl_easy_setopt(t.easy, CURLOPT_ERRORBUFFER, nullptr);
  despertador->soltar();
  ctx->quitarAviso(aviso);
  return fin;
}

// Cierra en la traza las fases que quedaron a medias cuando la petición falló.
void cerrarFasesPendientes(Transferencia& t) {
  const auto ahora = Reloj::now();
  terminarDNS(t, false, ahora);
  if (t.tlsEnCurso) {
    t.tlsEnCurso = false;
    t.traza->finTLS(ahora, false);
  }
  if (t.conexionEnCurso && !t.tcpAnotado) t.traza->finTCP(ahora, false);
}

}  // namespace

std::optional<PeticionHTTP> ClienteHTTPCurl::pedir(const ContextoPtr& ctx, const URLHTTPS& u,
                                                   std::string_view url, trazaHTTPV2& traza) {
  // La petición: GET sin cuerpo con exactamente estas cabeceras (además de Host).
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  curl_slist* cabeceras = nullptr;
  for (const char* c : {"User-Agent: TrovakPulsometrix/2", "Accept: */*", "Accept-Encoding: identity"})
    cabeceras = curl_slist_append(cabeceras, c);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> lista(cabeceras, &curl_slist_free_all);
  if (!easy || !lista) return std::nullopt;

  Transferencia t;
  t.traza = &traza;
  t.easy = easy.get();
  t.https = u.https;
  CURL* e = easy.get();
  configurar(e);
  curl_easy_setopt(e, CURLOPT_URL, std::string(url).c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, lista.get());
  curl_easy_setopt(e, CURLOPT_RESOLVER_START_FUNCTION, &alIniciarResolucion);
  curl_easy_setopt(e, CURLOPT_RESOLVER_START_DATA, &t);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &alAbrirSocket);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &alObtenerConexion);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &alLeerCabecera);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &alLeerCuerpo);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &alDepurar);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, &t);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);

  PeticionHTTP p;
  {
    // El manejador multi de la muestra: el que guardó una muestra anterior con su conexión
    // ociosa, o uno nuevo. Vuelve al turno pase lo que pase: libcurl sabe si su conexión sirve.
    std::optional<TurnosHTTP<MultiCurl>::Turno> turno = turnos_.tomar(hostPuerto(u), ctx);
    MultiCurl multi;
    if (turno) multi = turno->tomarOciosa();
    if (turno && !multi) multi = nuevoMulti();
    if (!multi) {
      p.Fin = errorSinTurnoHTTP(*ctx);
    } else {
      p.Fin = transferir(t, multi.get(), ctx, ajustes_);
      turno->guardar(std::move(multi));
    }
  }
  if (!p.Fin.ok()) cerrarFasesPendientes(t);

  // La respuesta llegó si se leyeron todas sus cabeceras.
  p.Leida.CabecerasCompletas = t.cabecerasCompletas;
  p.Leida.Bytes = t.bytes;
  if (t.cabecerasCompletas) {
    long estado = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &estado);
    p.Leida.Estado = estado;
    curl_off_t declarado = -1;
    curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declarado);
    if (declarado >= 0) p.Leida.Declarado = declarado;
  }
  return p;
}

}  // namespace trovak
