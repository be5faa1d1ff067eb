/*
 * Turns the command line into Options or rejects it as a whole. TryParse first gathers the
 * name-value pairs and then checks session, link and profile; the profile goes last and is the
 * only check that reads the disk. The folder is not created here.
 */
#include "opciones.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace trovak::browser22 {

namespace {

bool enlaceValido(const std::string& e) {
  return e == "cable" || e == "wifi" || e == "otro" || e == "desconocido";
}

// Ruta absoluta normalizada (sin "." ni "..", sin separador final) que no existe aún, ni
// como carpeta ni como archivo ni como enlace. Un error al examinarla la rechaza.
std::optional<std::string> perfilNuevo(const std::string& valor) {
  const fs::path p(valor);
  if (valor.empty() || !p.is_absolute()) return std::nullopt;
  fs::path normal = p.lexically_normal();
  // "/tmp/x/../p/" normalises to "/tmp/p/", whose empty last name is removed to give "/tmp/p".
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
  if (!normal.has_relative_path()) return std::nullopt;  // la raíz misma existe siempre
  std::error_code ec;
  // Links are not followed, so a broken link also counts as existing. The type is tested instead
  // of `ec`, because a missing path may set `ec` too.
  const fs::file_status estado = fs::symlink_status(normal, ec);
  if (estado.type() != fs::file_type::not_found) return std::nullopt;  // existe, o error
  return normal.string();
}

}  // namespace

bool codigoValido(const std::string& codigo) {
  if (codigo.size() != 24) return false;
  for (char c : codigo) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<Options> TryParse(const std::vector<std::string>& argumentos) {
  // An even count guarantees that `i + 1` exists below.
  if (argumentos.size() % 2 != 0 || argumentos.size() > 6) return std::nullopt;
  std::optional<std::string> sesion, enlace, perfil;
  for (std::size_t i = 0; i < argumentos.size(); i += 2) {
    const std::string& nombre = argumentos[i];
    const std::string& valor = argumentos[i + 1];
    std::optional<std::string>* destino = nullptr;
    if (nombre == "--sesion") destino = &sesion;
    if (nombre == "--enlace") destino = &enlace;
    if (nombre == "--profile") destino = &perfil;
    // A repeated name is rejected even when both values are equal.
    if (destino == nullptr || destino->has_value()) return std::nullopt;
    *destino = valor;
  }
  if (sesion && !codigoValido(*sesion)) return std::nullopt;
  if (!enlace || !enlaceValido(*enlace)) return std::nullopt;
  if (!perfil) return std::nullopt;
  auto normal = perfilNuevo(*perfil);
  if (!normal) return std::nullopt;
  return Options{sesion, *enlace, *normal};
}

}  // namespace trovak::browser22
