// Instantes con precisión de nanosegundos que recuerdan el desfase UTC con que se
// leyeron (RFC 3339), y su escritura en la forma UTC de los informes.
#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovak {

struct Tiempo {
  std::int64_t segundos = kSegundosAnio1;  // segundos desde 1970-01-01T00:00:00Z
  std::int32_t nanos = 0;                  // 0..999999999
  std::int32_t desfase = 0;                // desfase UTC con que se leyó, en segundos

  // El valor cero es 0001-01-01T00:00:00Z, el instante "sin fijar" de los informes.
  static constexpr std::int64_t kSegundosAnio1 = -62135596800;

  bool esCero() const { return segundos == kSegundosAnio1 && nanos == 0; }

  // Compara instantes; el desfase no cuenta.
  friend bool operator==(const Tiempo& a, const Tiempo& b) {
    return a.segundos == b.segundos && a.nanos == b.nanos;
  }
  friend std::strong_ordering operator<=>(const Tiempo& a, const Tiempo& b) {
    if (auto c = a.segundos <=> b.segundos; c != 0) return c;
    return a.nanos <=> b.nanos;
  }

  static Tiempo desdeNanos(std::int64_t nanosUnix);
  static Tiempo desdeSistema(std::chrono::system_clock::time_point t);
  // Nanosegundos desde la época Unix; satura en los extremos de int64.
  std::int64_t nanosUnix() const;
  // Suma una duración en nanosegundos (puede ser negativa); conserva el desfase.
  Tiempo mas(std::int64_t ns) const;
};

// Reloj de pared UTC.
Tiempo ahoraUTC();

// a − b en nanosegundos, saturado en los extremos de int64.
std::int64_t diferenciaNanos(const Tiempo& a, const Tiempo& b);
// a − b en milisegundos (real).
double diferenciaMs(const Tiempo& a, const Tiempo& b);

// Lee "AAAA-MM-DDTHH:MM:SS[.f{1,9}](Z|±HH:MM)". Devuelve nullopt si el texto no es válido.
std::optional<Tiempo> leerRFC3339(std::string_view texto);

// Escribe el instante en UTC: "AAAA-MM-DDTHH:MM:SS[.f]Z", con la fracción sin ceros finales
// y sin fracción cuando es cero.
std::string formatearUTC(const Tiempo& t);
// Lo mismo escrito en `destino`, que tiene al menos kLargoMaxUTC bytes; devuelve el largo.
// Evita crear una cadena por instante al escribir informes grandes.
inline constexpr std::size_t kLargoMaxUTC = 64;
std::size_t formatearUTC(const Tiempo& t, char* destino);

// Fecha y hora civiles UTC de un instante (año 0..9999 para escribirlo).
struct FechaCivil {
  int Anio, Mes, Dia, Hora, Minuto, Segundo;
};
FechaCivil civilUTC(const Tiempo& t);
// Segundos Unix de una fecha civil UTC.
std::int64_t segundosDesdeCivil(int anio, int mes, int dia, int hora, int minuto, int segundo);

}  // namespace trovak
