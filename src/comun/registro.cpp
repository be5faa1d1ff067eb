/*
 * Prefixes each message with the local date and time and writes it to stderr and, while one is
 * set, to an owned log file. One mutex covers the file pointer and the time conversion.
 */
#include "comun/registro.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace trovak {

namespace {
std::mutex mu;
std::unique_ptr<ArchivoRegistro> archivo;

std::string prefijo() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  // std::localtime usa un búfer compartido; se llama bajo `mu`.
  if (const std::tm* p = std::localtime(&t)) local = *p;
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}
}  // namespace

void configurarLog(std::unique_ptr<ArchivoRegistro> nuevo) {
  std::lock_guard<std::mutex> l(mu);
  // The previous file object is destroyed here under the lock, so no registrar call can still be
  // using it.
  archivo = std::move(nuevo);
}

void registrar(std::string_view mensaje) {
  std::lock_guard<std::mutex> l(mu);
  std::string linea = prefijo();
  linea += mensaje;
  linea += '\n';
  std::fwrite(linea.data(), 1, linea.size(), stderr);
  if (archivo) archivo->escribir(linea);
}

void cerrarLog() {
  std::lock_guard<std::mutex> l(mu);
  archivo.reset();
}

}  // namespace trovak
