// The system's own collection format: {"collection", "folders", "requests"} with the API's
// records.
#pragma once

#include <memory>

#include "internal/core/service/rest/parser/parser.hpp"

namespace vorn::core::service {
class UserProvider;
}
namespace vorn::core::repository {
class UserRepository;
}
namespace vorn::core::repository::rest {
class UserRestCollectionRepository;
}

namespace vorn::core::rest::parser {

class VornParser : public CollectionParser {
 public:
  VornParser(std::shared_ptr<repository::UserRepository> users,
             std::shared_ptr<service::UserProvider> current,
             std::shared_ptr<repository::rest::UserRestCollectionRepository> links)
      : users_(std::move(users)), current_(std::move(current)), links_(std::move(links)) {}

  // The exchange record as one JSON object; the format is not used.
  Result<json::Value> ParseExport(const CallContext& ctx, const StoredCollection& stored,
                                  const ExportOptions& options) override;
  // The three members as the document has them: "Cannot represent given content to VoRn
  // collection: %w" for anything but an object of that shape.
  Result<ImportedCollection> ParseImport(std::string_view content) override;

 private:
  std::shared_ptr<repository::UserRepository> users_;
  std::shared_ptr<service::UserProvider> current_;
  std::shared_ptr<repository::rest::UserRestCollectionRepository> links_;
};

}  // namespace vorn::core::rest::parser
