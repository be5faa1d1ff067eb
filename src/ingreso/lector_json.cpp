#include "ingreso/lector_json.h"

#include "comun/json_sax.h"

namespace trovak {

namespace {

// Una pasada SAX que comprueba la forma contra el tipo y, si hay destino, decodifica a la vez.
// Al primer valor que no cabe en su destino deja de decodificar pero sigue comprobando la
// forma y el documento único, que tienen prioridad.
class LectorSAX final : public ManejadorJSON {
 public:
  LectorSAX(const TipoJSON& raiz, DestinoJSON* destino)
      : raiz_(raiz), destinoRaiz_(destino), decodificando_(destino != nullptr) {}

  bool nulo() override {
    return escalar([](DestinoJSON& d) { return d.nulo(); });
  }
  bool logico(bool b) override {
    return escalar([b](DestinoJSON& d) { return d.logico(b); });
  }
  // Un número que no cabe en un double no cabe en ningún campo: deja de decodificar, pero la
  // forma y el documento único se siguen comprobando hasta el final.
  bool numero(const NumeroJSON& n) override {
    return escalar([&n](DestinoJSON& d) { return !n.FueraDeRango && d.numero(n); });
  }
  bool cadena(std::string& s) override {
    return escalar([&s](DestinoJSON& d) { return d.cadena(s); });
  }

  bool abrirObjeto() override {
    const TipoJSON& tipo = tipoActual();
    if (tipo.clase != TipoJSON::Clase::registro) return fallarForma("objeto inesperado");
    DestinoJSON* d = destinoActual();
    if (decodificando_ && !(d && d->abrirObjeto())) dejarDeDecodificar();
    pila_.push_back(Marco{&tipo, false, std::vector<bool>(tipo.campos.size()), nullptr,
                          decodificando_ ? d : nullptr, std::move(pendiente_)});
    return true;
  }

  bool clave(std::string& clave) override {
    Marco& m = pila_.back();
    const auto& campos = m.tipo->campos;
    std::size_t i = 0;
    while (i < campos.size() && campos[i].clave != clave) ++i;
    if (i == campos.size() || m.vistos[i]) return fallarForma("clave inesperada o duplicada");
    m.vistos[i] = true;
    m.tipoValor = campos[i].tipo;
    if (decodificando_) {
      pendiente_ = m.destino ? m.destino->campo(clave) : nullptr;
      if (!pendiente_) dejarDeDecodificar();
    }
    return true;
  }

  bool cerrarObjeto() override { return cerrar(); }

  bool abrirLista() override {
    const TipoJSON& tipo = tipoActual();
    if (tipo.clase != TipoJSON::Clase::lista) return fallarForma("array inesperado");
    DestinoJSON* d = destinoActual();
    if (decodificando_ && !(d && d->abrirLista())) dejarDeDecodificar();
    pila_.push_back(Marco{&tipo, true, {}, nullptr, decodificando_ ? d : nullptr, std::move(pendiente_)});
    return true;
  }

  bool cerrarLista() override { return cerrar(); }

  // Resultado del recorrido completo.
  Resultado<> resultado(RecorridoJSON recorrido) const {
    switch (recorrido) {
      case RecorridoJSON::completo:
        if (falloTipo_) return Error{"valor con tipo no admitido", CodigoError::noAdmitido};
        return {};
      case RecorridoJSON::detenido:
        break;
      case RecorridoJSON::sintaxis:
        return Error{"JSON mal formado", CodigoError::invalido};
      case RecorridoJSON::restoTrasDocumento:
        return Error{"más de un documento", CodigoError::sobrante};
      case RecorridoJSON::numeroFueraDeRango:
        // No llega: el recorrido entrega los números grandes como valores (ver numero()).
        return Error{"número fuera de rango", CodigoError::noAdmitido};
    }
    return Error{falloForma_, CodigoError::invalido};
  }

 private:
  struct Marco {
    const TipoJSON* tipo;
    bool lista;
    std::vector<bool> vistos;             // claves ya vistas del objeto
    const TipoJSON* tipoValor;            // forma del valor que sigue a la última clave
    DestinoJSON* destino;                 // nullptr si ya no se decodifica
    std::unique_ptr<DestinoJSON> propio;  // el destino de este contenedor, si es anidado
  };

  // Forma que se espera para el valor que empieza ahora.
  const TipoJSON& tipoActual() const {
    if (pila_.empty()) return raiz_;
    const Marco& m = pila_.back();
    return m.lista ? *m.tipo->elemento : *m.tipoValor;
  }

  // Destino del valor que empieza ahora (nullptr si ya no se decodifica).
  DestinoJSON* destinoActual() {
    if (!decodificando_) return nullptr;
    if (pila_.empty()) return destinoRaiz_;
    Marco& m = pila_.back();
    if (m.lista) pendiente_ = m.destino ? m.destino->elemento() : nullptr;
    return pendiente_.get();
  }

  template <class F>
  bool escalar(F&& aplicar) {
    DestinoJSON* d = destinoActual();
    if (decodificando_ && !(d && aplicar(*d))) dejarDeDecodificar();
    pendiente_.reset();
    return true;
  }

  bool cerrar() {
    Marco& m = pila_.back();
    if (decodificando_ && !(m.destino && m.destino->cerrar())) dejarDeDecodificar();
    pila_.pop_back();
    return true;
  }

  bool fallarForma(const char* texto) {
    falloForma_ = texto;
    return false;
  }

  void dejarDeDecodificar() {
    decodificando_ = false;
    falloTipo_ = true;
  }

  const TipoJSON& raiz_;
  DestinoJSON* destinoRaiz_;
  bool decodificando_;
  bool falloTipo_ = false;
  std::vector<Marco> pila_;
  std::unique_ptr<DestinoJSON> pendiente_;  // destino del valor tras una clave o de un elemento
  const char* falloForma_ = "";             // texto del fallo de forma que detuvo el recorrido
};

Resultado<> leer(std::string_view texto, const TipoJSON& tipo, DestinoJSON* destino) {
  LectorSAX lector(tipo, destino);
  return lector.resultado(recorrerJSON(texto, lector, NumerosGrandesJSON::entregar));
}

}  // namespace

Resultado<> formaJSONV21(std::string_view texto, const TipoJSON& tipo) { return leer(texto, tipo, nullptr); }

Resultado<> leerDocumentoJSONEstricto(std::string_view texto, const TipoJSON& tipo, DestinoJSON& destino) {
  return leer(texto, tipo, &destino);
}

}  // namespace trovak
