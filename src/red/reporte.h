// Registros del informe de una corrida de red (familia v2), la tabla fija de destinos,
// la comprobación de parámetros y los códigos de sesión y de corrida.
//
// Son registros planos: los probadores los llenan, el motor los guarda y copia, y
// su descripción (abajo) da las claves del formato de archivo con que reporte_json.h los
// escribe y lee.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "comun/descripcion_json.h"
#include "comun/error.h"
#include "comun/estadisticas.h"
#include "comun/tiempo.h"

namespace trovak {

inline constexpr std::string_view kEsquemaRed = "quelmar/2";
inline constexpr std::string_view kVersion = "2.3.0-piloto";

struct ParametrosV2 {
  std::int64_t DuracionMin = 0;  // duración de la corrida en minutos, 2..120
  std::int64_t IntervaloS = 0;   // segundos entre inicios de ciclo, 30 o 60
  bool Ruta = false;             // se pidieron recorridos de ruta
  bool MTU = false;              // se pidió la búsqueda de MTU
  bool Repetir = false;          // en el inicio: conservar la sesión anterior; en el informe, false
  friend bool operator==(const ParametrosV2&, const ParametrosV2&) = default;
};

// Una solicitud de eco ICMP.
struct PingV2 {
  Tiempo MarcaUTC;              // inicio de la solicitud
  std::string Estado;           // palabra de resultado ICMP ("ok", "sin_respuesta", …)
  std::optional<double> RTTMs;  // ida y vuelta en ms enteros, según el servicio de eco
  friend bool operator==(const PingV2&, const PingV2&) = default;
};

// Serie de hasta cuatro ecos ICMP a una dirección.
struct GatewayV2 {
  std::string Estado;  // "sin_gateway", "sin_destino", "inconclusa", "no_disponible", "medido", "parcial"
  std::int64_t Intentos = 0;               // solicitudes hechas, 0..4
  std::int64_t Respuestas = 0;             // respondidas "ok"
  std::int64_t SinRespuesta = 0;           // con "sin_respuesta"
  std::int64_t MaxRafagaSinRespuesta = 0;  // racha más larga de "sin_respuesta" seguidas
  std::vector<PingV2> Muestras;            // una por solicitud, en orden
  friend bool operator==(const GatewayV2&, const GatewayV2&) = default;
};

// Comprobación de la red local en un ciclo.
struct RedV2 {
  std::string Tipo;                           // "cable", "wifi", "otro", "ambigua" o "desconocido"
  std::optional<std::int64_t> SenalPct;       // calidad de la señal Wi-Fi, 0..100
  std::optional<std::int64_t> VelocidadMbps;  // velocidad de transmisión del adaptador, Mbit/s
  Tiempo MarcaUTC;                            // inicio de la comprobación
  GatewayV2 Gateway;                          // ecos a la puerta de enlace
  GatewayV2 EcoERP;                           // ecos a la IPv4 pública del host del ERP
  friend bool operator==(const RedV2&, const RedV2&) = default;
};

// Una petición HTTPS cronometrada por fases.
struct MuestraV2 {
  std::int64_t Ciclo = 0;            // número del ciclo
  std::string Destino;               // identificador de destinosV2
  std::string Modo;                  // "nueva" o "reutilizada"
  Tiempo InicioUTC;                  // inicio de la muestra
  Tiempo FinUTC;                     // fin de la muestra
  bool OK = false;                   // sin error y con estado 200..299
  bool Reusada = false;              // enviada por una conexión ya abierta
  std::optional<double> DNSMs;       // resolución de nombre
  std::optional<double> TCPMs;       // establecimiento TCP
  std::optional<double> TLSMs;       // negociación TLS
  std::optional<double> EsperaMs;    // de la petición escrita al primer byte
  std::optional<double> TTFBMs;      // del inicio al primer byte
  std::optional<double> DescargaMs;  // del primer byte al final (solo transferencias correctas)
  std::optional<double> TotalMs;     // del inicio al final
  std::int64_t HTTPStatus = 0;       // estado HTTP de la respuesta; 0 sin respuesta
  std::string FaseError;             // fase en la que falló; vacía si no falló
  std::string TipoError;             // clase de fallo; vacía si no falló
  bool SYNCompatible = false;        // el tiempo TCP encaja con un SYN retransmitido
  bool Truncada = false;             // el cuerpo se cortó en el límite de lectura
  std::int64_t BytesLeidos = 0;      // bytes del cuerpo leídos
  std::int64_t IntentosTCP = 0;      // intentos de conexión TCP de la petición
  friend bool operator==(const MuestraV2&, const MuestraV2&) = default;
};

// Un ciclo de medición.
struct CicloV2 {
  std::int64_t Numero = 0;          // número en la rejilla de la corrida, desde 1 (puede tener huecos)
  Tiempo InicioUTC;                 // inicio del ciclo
  Tiempo FinUTC;                    // fin, tras terminar todas sus tareas
  RedV2 Red;                        // red local del ciclo
  std::vector<MuestraV2> Muestras;  // ordenadas por destino y luego por modo (bytes ascendentes)
  friend bool operator==(const CicloV2&, const CicloV2&) = default;
};

// Una sonda de un recorrido de ruta (las direcciones de los saltos no se guardan).
struct SaltoRutaV2 {
  std::int64_t Numero = 0;      // TTL usado, 1..20
  std::string Estado;           // palabra de resultado ICMP
  std::optional<double> RTTMs;  // ida y vuelta en ms enteros
  friend bool operator==(const SaltoRutaV2&, const SaltoRutaV2&) = default;
};

// Un recorrido de ruta hacia el host del ERP.
struct RutaV2 {
  std::string Estado;               // "completa", "no_disponible" o "inconclusa"
  Tiempo MarcaUTC;                  // inicio del recorrido
  bool LlegoDestino = false;        // llegó una respuesta de eco del destino
  std::vector<SaltoRutaV2> Saltos;  // una por sonda, en orden
  friend bool operator==(const RutaV2&, const RutaV2&) = default;
};

struct SondaMTUV2 {
  std::int64_t TamanoBytes = 0;  // tamaño total del paquete IPv4 (carga del eco + 28)
  std::string Estado;            // palabra de resultado ICMP
  friend bool operator==(const SondaMTUV2&, const SondaMTUV2&) = default;
};

// Búsqueda de la MTU del camino hacia el host del ERP.
struct MTUV2 {
  std::string Estado;                              // "estimacion", "no_disponible" o "inconclusa"
  Tiempo MarcaUTC;                                 // inicio de la búsqueda
  std::optional<std::int64_t> MinConfirmadoBytes;  // mayor tamaño probado que tuvo respuesta
  std::optional<std::int64_t> MaxExcluidoBytes;    // tamaño probado rechazado por grande
  std::vector<SondaMTUV2> Sondas;                  // una por sonda, en orden
  friend bool operator==(const MTUV2&, const MTUV2&) = default;
};

// Comprobación del reloj contra NTP.
struct RelojV2 {
  std::string Estado;                     // "estimado_ntp" o "sin_verificar"
  Tiempo MarcaUTC;                        // envío de la consulta (o inicio de la comprobación)
  std::optional<double> OffsetMs;         // reloj del servidor menos reloj local, ms
  std::optional<double> IncertidumbreMs;  // cota del error del desfase, ms
  friend bool operator==(const RelojV2&, const RelojV2&) = default;
};

// Resumen de un destino y modo: contadores sobre las muestras no canceladas y
// estadísticas de fase sobre las correctas.
struct ResumenDestinoV2 {
  std::int64_t Intentos = 0;
  std::int64_t Exitos = 0;
  std::int64_t Fallos = 0;
  std::int64_t Reusadas = 0;
  std::int64_t SYNCompatibles = 0;
  std::int64_t TCPDemorados = 0;
  std::int64_t TLSDemorados = 0;
  std::int64_t EsperasAltas = 0;
  std::int64_t MaxRafagaFallos = 0;
  std::optional<Estadisticas> DNS;
  std::optional<Estadisticas> TCP;
  std::optional<Estadisticas> TLS;
  std::optional<Estadisticas> Espera;
  std::optional<Estadisticas> TTFB;
  std::optional<Estadisticas> Descarga;
  std::optional<Estadisticas> Total;
  friend bool operator==(const ResumenDestinoV2&, const ResumenDestinoV2&) = default;
};

// Diagnóstico de la corrida; `Destinos` va por clave "destino/modo" en orden de bytes.
struct DiagnosticoV2 {
  std::string Categoria;
  std::string Confianza;
  std::string Resumen;
  std::vector<std::string> Evidencias;
  std::string Recomendacion;
  std::map<std::string, ResumenDestinoV2> Destinos;
  friend bool operator==(const DiagnosticoV2&, const DiagnosticoV2&) = default;
};

// Informe de una corrida de red.
struct ReporteV2 {
  std::string Esquema;                 // siempre "quelmar/2"
  std::string Version;                 // siempre "2.3.0-piloto"
  std::string Sesion;                  // código de sesión (24 hex)
  std::string Corrida;                 // código de corrida (24 hex)
  Tiempo InicioUTC;                    // cuándo se aceptó la corrida
  std::optional<Tiempo> FinUTC;        // cuándo terminó; ausente mientras corre
  std::string Estado;                  // "en_curso", "completado" o "detenido"
  ParametrosV2 Parametros;             // parámetros aceptados
  std::optional<RelojV2> RelojInicio;  // reloj antes del primer ciclo
  std::optional<RelojV2> RelojFin;     // reloj tras el último ciclo (solo corridas completadas)
  std::vector<CicloV2> Ciclos;         // en el orden tomado
  std::vector<RutaV2> Rutas;           // en el orden tomado
  std::optional<MTUV2> MTU;            // búsqueda de MTU, si se pidió y terminó
  DiagnosticoV2 Diagnostico;           // recalculado en cada copia entregada
  std::optional<Tiempo> ExportadoUTC;  // solo en una copia exportada
  bool Consentimiento = false;         // true solo en una copia exportada
  friend bool operator==(const ReporteV2&, const ReporteV2&) = default;
};

// Claves JSON de cada registro en el orden del formato de archivo. Los opcionales sin
// valor salen null salvo donde se omiten; http_status se omite en 0 y los dos campos de
// error, vacíos.
void describir(auto& v, RegistroDe<ParametrosV2> auto& p) {
  v("duracion_min", p.DuracionMin);
  v("intervalo_s", p.IntervaloS);
  v("ruta", p.Ruta);
  v("mtu", p.MTU);
  v("repetir", p.Repetir);
}

void describir(auto& v, RegistroDe<PingV2> auto& p) {
  v("marca_utc", p.MarcaUTC);
  v("estado", p.Estado);
  v("rtt_ms", p.RTTMs);
}

void describir(auto& v, RegistroDe<GatewayV2> auto& g) {
  v("estado", g.Estado);
  v("intentos", g.Intentos);
  v("respuestas", g.Respuestas);
  v("sin_respuesta", g.SinRespuesta);
  v("max_rafaga_sin_respuesta", g.MaxRafagaSinRespuesta);
  v("muestras", g.Muestras);
}

void describir(auto& v, RegistroDe<RedV2> auto& r) {
  v("tipo", r.Tipo);
  v("senal_pct", r.SenalPct);
  v("velocidad_mbps", r.VelocidadMbps);
  v("marca_utc", r.MarcaUTC);
  v("gateway", r.Gateway);
  v("eco_erp", r.EcoERP);
}

void describir(auto& v, RegistroDe<MuestraV2> auto& m) {
  v("ciclo", m.Ciclo);
  v("destino", m.Destino);
  v("modo", m.Modo);
  v("inicio_utc", m.InicioUTC);
  v("fin_utc", m.FinUTC);
  v("ok", m.OK);
  v("reusada", m.Reusada);
  v("dns_ms", m.DNSMs);
  v("tcp_ms", m.TCPMs);
  v("tls_ms", m.TLSMs);
  v("espera_ms", m.EsperaMs);
  v("ttfb_ms", m.TTFBMs);
  v("descarga_ms", m.DescargaMs);
  v("total_ms", m.TotalMs);
  v("http_status", m.HTTPStatus, kOmitirVacio);
  v("fase_error", m.FaseError, kOmitirVacio);
  v("tipo_error", m.TipoError, kOmitirVacio);
  v("syn_compatible", m.SYNCompatible);
  v("truncada", m.Truncada);
  v("bytes_leidos", m.BytesLeidos);
  v("intentos_tcp", m.IntentosTCP);
}

void describir(auto& v, RegistroDe<CicloV2> auto& c) {
  v("numero", c.Numero);
  v("inicio_utc", c.InicioUTC);
  v("fin_utc", c.FinUTC);
  v("red", c.Red);
  v("muestras", c.Muestras);
}

void describir(auto& v, RegistroDe<SaltoRutaV2> auto& s) {
  v("numero", s.Numero);
  v("estado", s.Estado);
  v("rtt_ms", s.RTTMs);
}

void describir(auto& v, RegistroDe<RutaV2> auto& r) {
  v("estado", r.Estado);
  v("marca_utc", r.MarcaUTC);
  v("llego_destino", r.LlegoDestino);
  v("saltos", r.Saltos);
}

void describir(auto& v, RegistroDe<SondaMTUV2> auto& s) {
  v("tamano_bytes", s.TamanoBytes);
  v("estado", s.Estado);
}

void describir(auto& v, RegistroDe<MTUV2> auto& m) {
  v("estado", m.Estado);
  v("marca_utc", m.MarcaUTC);
  v("min_confirmado_bytes", m.MinConfirmadoBytes);
  v("max_excluido_bytes", m.MaxExcluidoBytes);
  v("sondas", m.Sondas);
}

void describir(auto& v, RegistroDe<RelojV2> auto& r) {
  v("estado", r.Estado);
  v("marca_utc", r.MarcaUTC);
  v("offset_ms", r.OffsetMs);
  v("incertidumbre_ms", r.IncertidumbreMs);
}

// Las estadísticas de una fase sin muestras correctas se omiten.
void describir(auto& v, RegistroDe<ResumenDestinoV2> auto& r) {
  v("intentos", r.Intentos);
  v("exitos", r.Exitos);
  v("fallos", r.Fallos);
  v("reusadas", r.Reusadas);
  v("syn_compatibles", r.SYNCompatibles);
  v("tcp_demorados", r.TCPDemorados);
  v("tls_demorados", r.TLSDemorados);
  v("esperas_altas", r.EsperasAltas);
  v("max_rafaga_fallos", r.MaxRafagaFallos);
  v("dns", r.DNS, kOmitirVacio);
  v("tcp", r.TCP, kOmitirVacio);
  v("tls", r.TLS, kOmitirVacio);
  v("espera", r.Espera, kOmitirVacio);
  v("ttfb", r.TTFB, kOmitirVacio);
  v("descarga", r.Descarga, kOmitirVacio);
  v("total", r.Total, kOmitirVacio);
}

void describir(auto& v, RegistroDe<DiagnosticoV2> auto& d) {
  v("categoria", d.Categoria);
  v("confianza", d.Confianza);
  v("resumen", d.Resumen);
  v("evidencias", d.Evidencias);
  v("recomendacion", d.Recomendacion);
  v("destinos", d.Destinos);
}

// Los registros opcionales y los instantes de fin y de exportación se omiten si faltan.
void describir(auto& v, RegistroDe<ReporteV2> auto& r) {
  v("esquema", r.Esquema);
  v("version", r.Version);
  v("sesion", r.Sesion);
  v("corrida", r.Corrida);
  v("inicio_utc", r.InicioUTC);
  v("fin_utc", r.FinUTC, kOmitirVacio);
  v("estado", r.Estado);
  v("parametros", r.Parametros);
  v("reloj_inicio", r.RelojInicio, kOmitirVacio);
  v("reloj_fin", r.RelojFin, kOmitirVacio);
  v("ciclos", r.Ciclos);
  v("rutas", r.Rutas);
  v("mtu", r.MTU, kOmitirVacio);
  v("diagnostico", r.Diagnostico);
  v("exportado_utc", r.ExportadoUTC, kOmitirVacio);
  v("consentimiento_exportacion", r.Consentimiento);
}

// Un destino fijo de las muestras HTTPS.
struct DestinoV2 {
  std::string ID;   // "erp", "estatico", "google" o "cloudflare"
  std::string URL;  // HTTPS con el puerto por omisión
};

// Los cuatro destinos en su orden fijo, con los hosts de los ajustes de compilación.
const std::vector<DestinoV2>& destinosV2();

// Comprueba duración e intervalo (las tres marcas se aceptan como vienen). Sin error si valen.
Resultado<> validarParametrosV2(std::int64_t duracionMin, std::int64_t intervaloS, bool ruta, bool mtu,
                                bool repetir);
Resultado<> validarParametrosV2(const ParametrosV2& p);

// Fuente de bytes aleatorios: llena el destino y devuelve false si falló.
using FuenteAzar = std::function<bool(void* destino, std::size_t n)>;

// Código de sesión o de corrida: 12 bytes de la fuente criptográfica del sistema en 24
// dígitos hexadecimales en minúsculas; un error si la fuente falla.
Resultado<std::string> codigoV2();
Resultado<std::string> codigoV2(const FuenteAzar& fuente);

}  // namespace trovak
