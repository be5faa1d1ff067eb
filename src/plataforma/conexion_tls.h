// Conexión TCP con TLS de la sonda HTTPS donde no hay libcurl (en Windows: Winsock y
// Schannel). Cada paso lo pide la sonda por separado para anotar el instante en que termina
// cada fase; la clasificación de los fallos y los plazos de fase son de red/.
//
// Cada paso espera a lo sumo hasta `hasta` y se corta en cuanto `ctx` se cancela; nunca lanza.
// La misma conexión sirve a varias peticiones (keep-alive), cada una con su contexto.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "comun/contexto.h"
#include "comun/error.h"
#include "plataforma/red.h"

namespace trovak::plataforma {

using InstanteConexion = std::chrono::steady_clock::time_point;

// Un paso que falla da un Error con el detalle técnico (para el registro) y una de estas
// clases: `plazo` (venció `hasta`), `cancelado` (el contexto terminó), `cerrado` (el otro
// extremo cerró la conexión: fin ordenado de TLS o de TCP), `certificado` (no es válido para el
// host o no lleva a una raíz de confianza) o `interno` (cualquier otro fallo del sistema o del
// protocolo).

class ConexionTLS {
 public:
  virtual ~ConexionTLS() = default;

  // Conexión TCP a ip:puerto (IPv4 o IPv6).
  virtual Resultado<> conectarTCP(const ContextoPtr& ctx, const DireccionIP& ip, std::uint16_t puerto,
                                  InstanteConexion hasta) = 0;
  // Negociación TLS (1.2 o posterior) con SNI `host`, ALPN "http/1.1" y el certificado
  // verificado por el sistema para `host`. `caExtra` (ruta de un PEM; vacía en el producto)
  // es una raíz más de confianza, la CA de la compilación de pruebas.
  virtual Resultado<> negociarTLS(const ContextoPtr& ctx, std::string_view host, std::string_view caExtra,
                                  InstanteConexion hasta) = 0;
  // Escribe `datos` enteros, cifrados.
  virtual Resultado<> escribir(const ContextoPtr& ctx, std::span<const std::uint8_t> datos,
                               InstanteConexion hasta) = 0;
  // Lee datos descifrados en `destino`: los bytes leídos (al menos uno), o el error `cerrado`.
  virtual Resultado<std::size_t> leer(const ContextoPtr& ctx, std::span<std::uint8_t> destino,
                                      InstanteConexion hasta) = 0;
  // Sin esperar: false si el otro extremo ya cerró o mandó algo que no pidió nadie.
  virtual bool reutilizable() = 0;
};

// Carga una vez por proceso lo que toda conexión necesita y no es de la red (bibliotecas del
// sistema, raíces de confianza), para que la primera negociación no lo cuente. Se llama al crear
// un cliente; llamarla otra vez no hace nada nuevo.
void prepararConexionesTLS();

// Conexión sin abrir. nullptr si el sistema no la puede dar.
std::unique_ptr<ConexionTLS> nuevaConexionTLS();

}  // namespace trovak::plataforma
