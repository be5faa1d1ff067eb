#include "comun/csv.h"

namespace trovak {

bool LectorCSV::lineaFisica(std::string_view& linea) {
  if (pos_ >= texto_.size()) return false;
  const std::size_t nl = texto_.find('\n', pos_);
  const std::size_t fin = nl == std::string_view::npos ? texto_.size() : nl;
  linea = texto_.substr(pos_, fin - pos_);
  pos_ = nl == std::string_view::npos ? texto_.size() : nl + 1;
  conSalto_ = nl != std::string_view::npos;
  // CR LF cuenta como LF; un CR final sin LF al terminar el texto también se descarta.
  if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
  ++linea_;
  return true;
}

LecturaCSV LectorCSV::leer(std::vector<std::string>& celdas) {
  if (error_ != LecturaCSV::linea) return error_;
  celdas.clear();
  std::string_view resto;
  do {
    if (!lineaFisica(resto)) return LecturaCSV::fin;
  } while (resto.empty());

  // Campos que admite esta línea: los de la primera, o el máximo si es la primera.
  const std::size_t tope = campos_ != 0 ? campos_ : maxCampos_;
  const LecturaCSV deMas = campos_ != 0 ? LecturaCSV::camposDistintos : LecturaCSV::demasiadosCampos;
  for (;;) {
    if (celdas.size() == tope) return error_ = deMas;
    if (resto.empty() || resto.front() != '"') {
      // Campo sin comillas: hasta la siguiente coma o el fin de la línea.
      const std::size_t coma = resto.find(',');
      const std::string_view campo = resto.substr(0, coma);
      if (campo.find('"') != std::string_view::npos) return error_ = LecturaCSV::comillas;
      celdas.emplace_back(campo);
      if (coma == std::string_view::npos) break;
      resto.remove_prefix(coma + 1);
      continue;
    }
    // Campo entrecomillado: puede seguir en las líneas siguientes.
    resto.remove_prefix(1);
    std::string campo;
    bool finLinea = false;
    for (;;) {
      const std::size_t comilla = resto.find('"');
      if (comilla == std::string_view::npos) {
        campo.append(resto);
        // El fin de línea queda dentro del campo como LF.
        if (!conSalto_ || !lineaFisica(resto)) return error_ = LecturaCSV::comillas;
        campo += '\n';
        continue;
      }
      campo.append(resto.substr(0, comilla));
      resto.remove_prefix(comilla + 1);
      if (!resto.empty() && resto.front() == '"') {
        campo += '"';
        resto.remove_prefix(1);
        continue;
      }
      if (!resto.empty() && resto.front() == ',') {
        resto.remove_prefix(1);
        break;
      }
      if (resto.empty()) {
        finLinea = true;
        break;
      }
      return error_ = LecturaCSV::comillas;
    }
    celdas.push_back(std::move(campo));
    if (finLinea) break;
  }

  if (campos_ == 0) campos_ = celdas.size();
  if (celdas.size() != campos_) return error_ = LecturaCSV::camposDistintos;
  return LecturaCSV::linea;
}

}  // namespace trovak
