#pragma once
// Something that takes one message and posts it. The runtime's message handle is one; code that
// only posts (a widget's helper, a worker) can take this interface instead of the handle.
namespace vistral_despacho {

template <class Msg>
class Despachador {
 public:
  virtual ~Despachador() = default;
  virtual void despachar(Msg message) const = 0;

 protected:
  Despachador() = default;
  Despachador(const Despachador&) = default;
  Despachador(Despachador&&) = default;
  Despachador& operator=(const Despachador&) = default;
  Despachador& operator=(Despachador&&) = default;
};

}  // namespace vistral_despacho
