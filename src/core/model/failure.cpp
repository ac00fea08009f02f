#include "core/model/failure.h"

namespace velmorin {

QString AnyError::toString() const {
  if (!e_) return QStringLiteral("null");
  try {
    std::rethrow_exception(e_);
  } catch (const Failure& f) {
    return f.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (const QString& s) {
    return s;
  } catch (...) {
  }
  return QStringLiteral("Unknown error");
}

}  // namespace velmorin
