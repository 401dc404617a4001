/*
 * Scans the XML answer token by token with QXmlStreamReader, keeping the stack of open element
 * names so that only text inside a p element named Domain, at the fourth level under objects, o
 * and i, is gathered. Each such element's text chunks are joined into one string, which is kept
 * when its end tag arrives if it is non-empty and within the byte limit. Reading stops at the
 * server cap, on too deep nesting, on cancellation or at the end of the input.
 */
#include "net/server_list_xml.h"

#include <QXmlStreamReader>

namespace XNet {

bool ReadServerListXml(const std::string& text, std::vector<std::string>& domains, const TXServerListLimits& limits,
                       const std::function<bool()>& cancelled) {
  domains.clear();
  QXmlStreamReader r(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
  // The path of open elements, by the names that matter: objects > o > i > p Domain.
  std::vector<QString> open;
  bool inDomain = false;
  std::string domain;
  size_t tokens = 0;
  while (!r.atEnd()) {
    // The callback is polled only once every 4096 tokens, so a cancel takes effect after up to
    // that many more tokens have been read.
    if ((++tokens & 4095) == 0 && cancelled && cancelled()) return false;
    switch (r.readNext()) {
      case QXmlStreamReader::StartElement: {
        if (static_cast<int>(open.size()) >= limits.MaxDepth) return false;
        open.push_back(r.name().toString());
        inDomain = open.size() == 4 && open[0] == u"objects" && open[1] == u"o" && open[2] == u"i" &&
                   open[3] == u"p" && r.attributes().value(QStringLiteral("name")) == QStringLiteral("Domain");
        domain.clear();
        break;
      }
      case QXmlStreamReader::Characters:
        // Appending stops once the collected text has grown past the limit, which keeps memory
        // bounded; that over-long domain is then dropped at its end tag.
        if (inDomain && domain.size() <= limits.MaxDomainBytes) {
          const QByteArray b = r.text().toUtf8();
          domain.append(b.constData(), static_cast<size_t>(b.size()));
        }
        break;
      case QXmlStreamReader::EndElement:
        if (inDomain && !domain.empty() && domain.size() <= limits.MaxDomainBytes) {
          domains.push_back(domain);
          if (domains.size() >= limits.MaxServers) return true;
        }
        inDomain = false;
        if (!open.empty()) open.pop_back();
        break;
      default: break;
    }
  }
  // A well-formed answer that held no domain at all also counts as failure.
  return !r.hasError() && !domains.empty();
}

}  // namespace XNet
