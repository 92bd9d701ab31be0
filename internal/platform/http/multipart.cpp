#include "internal/platform/http/multipart.hpp"

#include "internal/platform/http/media_type.hpp"

namespace vorn::http {

namespace {

bool IsLwsp(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipLwsp(std::string_view s) {
  while (!s.empty() && IsLwsp(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (IsLwsp(s.front()) || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (IsLwsp(s.back()) || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string_view ChompNewline(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The last element of a path as a client may send it ("C:\dir\a.txt", "../a.txt"): never "." or
// "..", never a separator.
std::string BaseName(std::string_view name) {
  size_t cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  if (name == "." || name == "..") return {};
  return std::string(name);
}

}  // namespace

std::string Part::FormName() const {
  auto d = ParseMediaType(header_.Get("Content-Disposition"));
  if (!d || d->type != "form-data") return {};
  const std::string* name = d->Param("name");
  return name ? *name : std::string();
}

bool Part::HasFileName() const {
  auto d = ParseMediaType(header_.Get("Content-Disposition"));
  return d && d->Param("filename") != nullptr;
}

std::string Part::FileName() const {
  auto d = ParseMediaType(header_.Get("Content-Disposition"));
  if (!d) return {};
  const std::string* name = d->Param("filename");
  return name ? BaseName(*name) : std::string();
}

void Form::RemoveAll() { file.clear(); }

Result<std::string> FileHeader::Open() const {
  if (!temp_) return content_;
  return temp_->Read();
}

MultipartReader::MultipartReader(std::string_view body, std::string boundary,
                                 MultipartLimits limits)
    : body_(body), boundary_(std::move(boundary)), limits_(limits) {}

std::string_view MultipartReader::PeekLine() const {
  if (pos_ >= body_.size()) return {};
  size_t nl = body_.find('\n', pos_);
  size_t end = nl == std::string_view::npos ? body_.size() : nl + 1;
  return body_.substr(pos_, end - pos_);
}

bool MultipartReader::IsBoundaryDelimiterLine(std::string_view line) {
  std::string dash = "--" + boundary_;
  if (line.substr(0, dash.size()) != dash) return false;
  std::string_view rest = SkipLwsp(line.substr(dash.size()));
  // Lines of the first part that end in "\n" alone switch the reader to that form.
  if (parts_read_ == 0 && rest == "\n") nl_ = "\n";
  return rest == nl_;
}

bool MultipartReader::IsFinalBoundary(std::string_view line) const {
  std::string dash = "--" + boundary_ + "--";
  if (line.substr(0, dash.size()) != dash) return false;
  std::string_view rest = SkipLwsp(line.substr(dash.size()));
  return rest.empty() || rest == nl_;
}

size_t MultipartReader::ContentEnd(size_t from) const {
  std::string delim = nl_ + "--" + boundary_;
  // A part whose content is empty may have the boundary right after its header.
  std::string_view at = body_.substr(from);
  std::string dash = "--" + boundary_;
  auto boundary_follows = [&](size_t after) {
    if (after >= body_.size()) return true;
    char c = body_[after];
    if (IsLwsp(c) || c == '\r' || c == '\n') return true;
    return c == '-' && after + 1 < body_.size() && body_[after + 1] == '-';
  };
  if (at.substr(0, dash.size()) == dash && boundary_follows(from + dash.size())) return from;
  size_t p = from;
  while (true) {
    p = body_.find(delim, p);
    if (p == std::string_view::npos) return p;
    if (boundary_follows(p + delim.size())) return p;
    ++p;
  }
}

Status MultipartReader::ReadHeaders(Part& part) {
  size_t bytes = 0;
  std::string key, value;
  auto flush = [&] {
    if (!key.empty()) part.header_.Add(key, std::string(TrimSpace(value)));
    key.clear();
    value.clear();
  };
  while (true) {
    std::string_view line = PeekLine();
    if (line.empty() || line.back() != '\n') {
      return vorn::Fail("multipart: NextPart: unexpected EOF");
    }
    pos_ += line.size();
    bytes += line.size();
    if (bytes > limits_.max_header_bytes) return vorn::Fail(kErrMessageTooLarge);
    std::string_view text = ChompNewline(line);
    if (text.empty()) break;
    if (IsLwsp(text.front()) && !key.empty()) {
      value.push_back(' ');
      value.append(TrimSpace(text));
      continue;
    }
    flush();
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || IsLwsp(text[colon - 1])) {
      return vorn::Fail("malformed MIME header line: " + std::string(text));
    }
    if (++headers_read_ > limits_.max_headers) return vorn::Fail(kErrMessageTooLarge);
    key.assign(text.substr(0, colon));
    value.assign(text.substr(colon + 1));
  }
  flush();
  return {};
}

Result<std::optional<Part>> MultipartReader::Stop(Error e) {
  failed_ = e;
  return vorn::Fail(std::move(e));
}

Result<std::optional<Part>> MultipartReader::NextPart() {
  if (failed_) return vorn::Fail(*failed_);
  if (done_) return std::optional<Part>();
  bool expect_new_part = false;
  while (true) {
    std::string_view line = PeekLine();
    bool at_end = line.empty() || line.back() != '\n';
    if (at_end && IsFinalBoundary(line)) {
      pos_ = body_.size();
      done_ = true;
      return std::optional<Part>();
    }
    if (at_end) return Stop(Error("multipart: NextPart: EOF"));
    pos_ += line.size();
    if (IsBoundaryDelimiterLine(line)) {
      if (parts_read_ >= limits_.max_parts) return Stop(kErrMessageTooLarge);
      ++parts_read_;
      Part part;
      if (auto st = ReadHeaders(part); !st) return Stop(st.error());
      size_t end = ContentEnd(pos_);
      if (end == std::string_view::npos) return Stop(Error("multipart: NextPart: unexpected EOF"));
      part.data_ = body_.substr(pos_, end - pos_);
      pos_ = end;
      return std::optional<Part>(std::move(part));
    }
    if (IsFinalBoundary(line)) {
      pos_ = body_.size();
      done_ = true;
      return std::optional<Part>();
    }
    if (expect_new_part) {
      return Stop(Error("multipart: expecting a new Part; got line " + Quote(line)));
    }
    if (parts_read_ == 0) continue;  // the preamble
    // The newline between a part's content and the boundary line that follows.
    if (line == nl_) {
      expect_new_part = true;
      continue;
    }
    return Stop(Error("multipart: unexpected line in Next(): " + Quote(line)));
  }
}

Result<Form> MultipartReader::ReadForm(std::int64_t max_memory) {
  Form form;
  std::int64_t value_budget = max_memory + (std::int64_t{10} << 20);
  std::int64_t file_budget = max_memory;
  while (true) {
    VORN_ASSIGN_OR_RETURN(std::optional<Part> part, NextPart());
    if (!part) break;
    std::string name = part->FormName();
    if (name.empty()) continue;
    auto size = static_cast<std::int64_t>(part->Data().size());
    if (!part->HasFileName()) {
      if (size > value_budget) return vorn::Fail(kErrMessageTooLarge);
      value_budget -= size;
      form.value[name].emplace_back(part->Data());
      continue;
    }
    FileHeader fh;
    fh.filename_ = part->FileName();
    fh.header_ = part->Header();
    fh.size_ = size;
    if (size <= file_budget) {
      file_budget -= size;
      fh.content_.assign(part->Data());
    } else {
      VORN_ASSIGN_OR_RETURN(fh.temp_, TempFile::Write("multipart", part->Data()));
    }
    form.file[name].push_back(std::move(fh));
  }
  return form;
}

Result<std::shared_ptr<MultipartReader>> RequestMultipartReader(const Context& ctx,
                                                                MultipartLimits limits) {
  std::string ct = ctx.Req().headers.Get("Content-Type");
  if (ct.empty()) return vorn::Fail(kErrNotMultipart);
  auto mt = ParseMediaType(ct);
  if (!mt || (mt->type != "multipart/form-data" && mt->type != "multipart/mixed")) {
    return vorn::Fail(kErrNotMultipart);
  }
  const std::string* boundary = mt->Param("boundary");
  if (!boundary) return vorn::Fail(kErrMissingBoundary);
  return std::make_shared<MultipartReader>(ctx.Req().body, *boundary, limits);
}

}  // namespace vorn::http
