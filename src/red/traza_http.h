// Traza de una petición HTTPS por fases: los ganchos del cliente solo anotan instantes
// monótonos y contadores; `llenar` convierte la traza en los tiempos y la fase de fallo
// de una muestra, saltando las fases que no ocurrieron.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "comun/anotaciones_hilos.h"
#include "comun/contexto.h"
#include "comun/error.h"
#include "red/reporte.h"

namespace trovak {

// Instante del reloj monótono; todos los intervalos de una muestra se calculan sobre él.
using InstanteHTTP = std::chrono::steady_clock::time_point;

// El fallo de una petición es un Error con la clase de su origen: `resolucion` (el nombre no se
// pudo resolver), `certificado` (verificación, CA no confiable, nombre distinto o sin raíces),
// `plazo` (de la petición o de una fase), `finInesperado` (el cuerpo terminó antes de lo
// declarado) o, para cualquier otro fallo de conexión o de protocolo, `cancelado`, `cerrado` o
// `interno`. Su texto es la descripción técnica, para el registro.

// Motivos de los plazos de fase y del de la petición (para el registro).
inline constexpr const char* kMotivoPlazoMarcado = "plazo de conexión vencido";
inline constexpr const char* kMotivoPlazoTLS = "plazo de la negociación TLS vencido";
inline constexpr const char* kMotivoPlazoCabeceras = "plazo de espera de las cabeceras vencido";
inline constexpr const char* kMotivoPlazoPeticion = "plazo de la petición vencido";

// Error de una petición cortada porque su contexto terminó: plazo de la petición vencido o
// cancelación.
Error errorDeContextoHTTP(const Contexto& ctx);

// Clase de fallo de una muestra: "certificado", "timeout" o "conexion".
std::string tipoErrorHTTPV2(const Error& error);

// Milisegundos de `inicio` a `fin` con dos decimales (mitades lejos de cero); ausente si
// falta un extremo o el fin es anterior al inicio.
std::optional<double> intervaloHTTPV2(const std::optional<InstanteHTTP>& inicio,
                                      const std::optional<InstanteHTTP>& fin);

// Una traza por petición. Los ganchos pueden llamarse desde otros hilos del cliente;
// cada uno y `llenar` toman el cerrojo de la traza.
class trazaHTTPV2 {
 public:
  // Ganchos, en el orden en que ocurren en una petición.
  void inicioDNS(InstanteHTTP t);
  void finDNS(InstanteHTTP t, bool ok);
  void inicioTCP(InstanteHTTP t);
  void finTCP(InstanteHTTP t, bool ok);
  void inicioTLS(InstanteHTTP t);
  void finTLS(InstanteHTTP t, bool ok);
  void conexionObtenida(bool reusada);
  void peticionEscrita(InstanteHTTP t, bool ok);
  void primerByteRecibido(InstanteHTTP t);

  // Llena los tiempos y la fase de fallo de `m` a partir de la traza. `t0` y `t1` son el
  // inicio y el fin de la muestra; `cicloTerminado` dice si el contexto del ciclo había
  // terminado; `peticion` dice cómo terminó la petición.
  void llenar(MuestraV2& m, InstanteHTTP t0, InstanteHTTP t1, bool cicloTerminado,
              const Resultado<>& peticion);

 private:
  mutable Mutex mu_;
  std::optional<InstanteHTTP> dnsInicio_ GUARDADO_POR(mu_);  // inicio de la última resolución
  std::optional<InstanteHTTP> dnsFin_ GUARDADO_POR(mu_);     // fin de la última resolución
  int dnsIntentos_ GUARDADO_POR(mu_) = 0;                    // resoluciones iniciadas
  bool dnsOK_ GUARDADO_POR(mu_) = false;                     // la última resolución funcionó
  std::optional<InstanteHTTP> tcpInicio_ GUARDADO_POR(mu_);  // inicio del primer intento TCP
  std::optional<InstanteHTTP> tcpFin_ GUARDADO_POR(mu_);     // fin del primer intento TCP logrado
  int tcpIntentos_ GUARDADO_POR(mu_) = 0;                    // intentos TCP iniciados
  std::optional<InstanteHTTP> tlsInicio_ GUARDADO_POR(mu_);  // inicio de la última negociación TLS
  std::optional<InstanteHTTP> tlsFin_ GUARDADO_POR(mu_);     // fin de la última negociación TLS
  int tlsIntentos_ GUARDADO_POR(mu_) = 0;                    // negociaciones TLS iniciadas
  bool tlsOK_ GUARDADO_POR(mu_) = false;                     // la última negociación funcionó
  int conexionesAdquiridas_ GUARDADO_POR(mu_) = 0;           // conexiones obtenidas para la petición
  bool reusada_ GUARDADO_POR(mu_) = false;                 // la última conexión obtenida ya se había usado
  std::optional<InstanteHTTP> escrito_ GUARDADO_POR(mu_);  // petición escrita en la última conexión
  std::optional<InstanteHTTP> primerByte_
      GUARDADO_POR(mu_);  // primer byte de respuesta en la última conexión
};

}  // namespace trovak
