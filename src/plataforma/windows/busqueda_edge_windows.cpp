// La fuente de datos de la búsqueda de Edge en Windows: el registro (vista de 64 bits, la de
// msedge.exe), el entorno del proceso y los atributos de archivo.
#include <windows.h>

#include <cstring>
#include <vector>

#include "plataforma/busqueda_edge.h"
#include "plataforma/navegador_privado.h"
#include "plataforma/windows/texto_windows.h"
#include "trovak/configuracion.h"

namespace trovak::plataforma {

namespace {

// Reads the live system on each call and keeps no state. A missing value, a type outside the
// accepted ones and failed text conversion all come back as nullopt, so callers cannot tell them
// apart.
class FuenteWindows final : public FuenteSistemaEdge {
 public:
  std::optional<ValorRegistro> valor(RamaRegistro rama, std::string_view clave,
                                     std::string_view nombre) const override {
    const auto c = anchoDesdeUtf8(clave);
    const auto n = anchoDesdeUtf8(nombre);
    if (!c || !n) return std::nullopt;
    const HKEY raiz = rama == RamaRegistro::usuario ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    // RRF_NOEXPAND returns REG_EXPAND_SZ text with its %VARIABLES% intact; expandible then tells
    // the caller that they are still to be expanded.
    const DWORD tipos = RRF_RT_REG_DWORD | RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    DWORD tipo = 0, largo = 0;
    // With no buffer this call only yields the size in bytes. If the value grows before the second
    // read, that read fails and the result is nullopt.
    if (::RegGetValueW(raiz, c->c_str(), n->c_str(), tipos, &tipo, nullptr, &largo) != ERROR_SUCCESS)
      return std::nullopt;
    std::vector<unsigned char> datos(largo + sizeof(wchar_t));
    if (::RegGetValueW(raiz, c->c_str(), n->c_str(), tipos, &tipo, datos.data(), &largo) != ERROR_SUCCESS)
      return std::nullopt;
    ValorRegistro v;
    if (tipo == REG_DWORD) {
      DWORD numero = 0;
      // Copied instead of cast, since the byte buffer is not a DWORD object.
      std::memcpy(&numero, datos.data(), sizeof numero);
      v.numero = numero;
      return v;
    }
    // RegGetValueW deja el texto terminado en NUL; el largo lo incluye.
    const auto* texto = reinterpret_cast<const wchar_t*>(datos.data());
    // largo counts bytes: "abc" takes 8 with its NUL, so the limit is 4 characters and wcsnlen
    // returns 3. The limit also keeps the scan inside the data read.
    v.texto = utf8DesdeAncho(std::wstring_view(texto, wcsnlen(texto, largo / sizeof(wchar_t))));
    if (!v.texto) return std::nullopt;
    v.expandible = tipo == REG_EXPAND_SZ;
    return v;
  }

  std::optional<std::string> variable(std::string_view nombre) const override {
    return variableEntorno(nombre);
  }

  bool esArchivo(const std::string& ruta) const override {
    const auto r = anchoDesdeUtf8(ruta);
    if (!r) return false;
    const DWORD a = ::GetFileAttributesW(r->c_str());
    // A path that cannot be queried counts as no file, the same as a directory or a device.
    return a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  }
};

// La fuente real, salvo que un programa sustituto hace de msedge.exe registrado en App Paths
// del usuario.
class FuenteConSustituto final : public FuenteSistemaEdge {
 public:
  FuenteConSustituto(std::unique_ptr<FuenteSistemaEdge> real, std::string sustituto)
      : real_(std::move(real)), sustituto_(std::move(sustituto)) {}
  std::optional<ValorRegistro> valor(RamaRegistro rama, std::string_view clave,
                                     std::string_view nombre) const override {
    // An empty name means the key's default value. Only this exact query in the user branch is
    // answered with the substitute; the machine branch and other keys still reach the real source.
    if (rama == RamaRegistro::usuario && clave == kClaveAppPathsEdge && nombre.empty())
      return ValorRegistro{std::nullopt, sustituto_, false};
    return real_->valor(rama, clave, nombre);
  }
  std::optional<std::string> variable(std::string_view nombre) const override {
    return real_->variable(nombre);
  }
  bool esArchivo(const std::string& ruta) const override {
    // The substitute's path is accepted by exact text match, without looking at the disk; other
    // paths are checked by the real source.
    return ruta == sustituto_ || real_->esArchivo(ruta);
  }

 private:
  std::unique_ptr<FuenteSistemaEdge> real_;
  std::string sustituto_;
};

}  // namespace

std::unique_ptr<FuenteSistemaEdge> fuenteSistemaEdge() { return std::make_unique<FuenteWindows>(); }

std::unique_ptr<FuenteSistemaEdge> fuenteEdgeDelPrograma() {
  auto fuente = fuenteSistemaEdge();
  // With esPrueba false this block is discarded at compile time, so the variable is not read and
  // the real source is returned. In a test build, an unset or empty variable also leaves the real
  // source.
  if constexpr (config::esPrueba) {
    if (auto sustituto = variableEntorno("TROVAK_EDGE_PRUEBA"); sustituto && !sustituto->empty())
      return std::make_unique<FuenteConSustituto>(std::move(fuente), std::move(*sustituto));
  }
  return fuente;
}

}  // namespace trovak::plataforma
