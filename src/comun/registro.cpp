#include "comun/registro.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace trovak {

namespace {
std::mutex mu;
std::FILE* archivo = nullptr;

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

void configurarLog(const std::filesystem::path& ruta) {
  std::error_code ec;
  const auto tam = std::filesystem::file_size(ruta, ec);
  if (!ec && tam > kUmbralRotacionLog) {
    std::filesystem::path anterior = ruta;
    anterior += ".anterior";
    std::filesystem::rename(ruta, anterior, ec);  // un fallo se ignora
  }
  std::lock_guard<std::mutex> l(mu);
  if (archivo) std::fclose(archivo);
  archivo = std::fopen(ruta.c_str(), "a");
  if (archivo) {
    namespace fs = std::filesystem;
    fs::permissions(ruta, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, ec);
  }
}

void registrar(std::string_view mensaje) {
  std::lock_guard<std::mutex> l(mu);
  std::string linea = prefijo();
  linea += mensaje;
  linea += '\n';
  std::fwrite(linea.data(), 1, linea.size(), stderr);
  if (archivo) {
    std::fwrite(linea.data(), 1, linea.size(), archivo);
    std::fflush(archivo);
  }
}

void cerrarLog() {
  std::lock_guard<std::mutex> l(mu);
  if (archivo) std::fclose(archivo);
  archivo = nullptr;
}

}  // namespace trovak
