/*
 * Builds the text printed after a transfer from a format string and the facts gathered about that
 * transfer. ExpandWriteOut scans the format once from left to right and asks Variable for the text
 * of each name in braces. Variable formats one fact, or hands over to Json for an object holding
 * all of them. Nothing here changes the facts or keeps state between calls. A name added to
 * Variable also needs its entry in Json's table, and in WantsStartTransfer if it relies on the
 * time of the first byte.
 */
#include "write_out.h"

#include <cstdio>
#include <utility>

namespace pxfetch {

namespace {

// Fixed notation with six decimals, so 1.5 gives "1.500000"; Json also uses this text unquoted as
// a number.
std::string Seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// Bytes per second, whole, as other clients print it.
int64_t SpeedDownload(const TransferFacts& facts) {
  // The fraction is cut off, not rounded: 1000 bytes in 0.3 seconds give 3333. A total time of 0
  // gives 0 and avoids the division.
  return facts.timeTotal > 0 ? static_cast<int64_t>(static_cast<double>(facts.sizeDownload) / facts.timeTotal) : 0;
}

// Declared ahead because Variable calls it for the "json" name.
std::string Json(const TransferFacts& facts);

// Names must match exactly, case included. False means the name is unknown and value was left
// untouched, which lets the caller keep the original text.
bool Variable(const std::string& name, const TransferFacts& facts, std::string& value) {
  if (name == "http_code" || name == "response_code") {
    char code[8];
    // Padded to three digits, so a transfer without a status shows "000"; Json writes the same
    // code as plain 0, since JSON numbers take no leading zeros.
    std::snprintf(code, sizeof code, "%03d", facts.httpCode);
    value = code;
  } else if (name == "size_download") {
    value = std::to_string(facts.sizeDownload);
  } else if (name == "size_upload") {
    value = std::to_string(facts.sizeUpload);
  } else if (name == "size_header") {
    value = std::to_string(facts.sizeHeader);
  } else if (name == "url_effective") {
    value = facts.urlEffective;
  } else if (name == "content_type") {
    value = facts.contentType;
  } else if (name == "num_redirects") {
    value = std::to_string(facts.numRedirects);
  } else if (name == "remote_ip") {
    value = facts.remoteIp;
  } else if (name == "remote_port") {
    value = std::to_string(facts.remotePort);
  } else if (name == "time_connect") {
    value = Seconds(facts.timeConnect);
  } else if (name == "time_starttransfer") {
    value = Seconds(facts.timeStartTransfer);
  } else if (name == "time_total") {
    value = Seconds(facts.timeTotal);
  } else if (name == "speed_download") {
    value = std::to_string(SpeedDownload(facts));
  } else if (name == "json") {
    value = Json(facts);
  } else if (name == "exitcode") {
    value = std::to_string(facts.exitCode);
  } else if (name == "errormsg") {
    value = facts.errorMessage;
  } else {
    return false;
  }
  return true;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Every variable in one object, names in order: numbers as numbers,
// texts as strings, an empty text that means "none" as null.
std::string Json(const TransferFacts& facts) {
  const auto text = [](const std::string& value) { return JsonString(value); };
  const auto textOrNull = [](const std::string& value) { return value.empty() ? "null" : JsonString(value); };
  // The order is kept by hand, so a new member goes in at its alphabetical place. The values are
  // finished JSON already, and text has to pass through one of the two lambdas to be quoted.
  const std::pair<const char*, std::string> members[] = {
      {"content_type", textOrNull(facts.contentType)},
      {"errormsg", textOrNull(facts.errorMessage)},
      {"exitcode", std::to_string(facts.exitCode)},
      {"http_code", std::to_string(facts.httpCode)},
      {"num_redirects", std::to_string(facts.numRedirects)},
      {"remote_ip", text(facts.remoteIp)},
      {"remote_port", std::to_string(facts.remotePort)},
      {"response_code", std::to_string(facts.httpCode)},
      {"size_download", std::to_string(facts.sizeDownload)},
      {"size_header", std::to_string(facts.sizeHeader)},
      {"size_upload", std::to_string(facts.sizeUpload)},
      {"speed_download", std::to_string(SpeedDownload(facts))},
      {"time_connect", Seconds(facts.timeConnect)},
      {"time_starttransfer", Seconds(facts.timeStartTransfer)},
      {"time_total", Seconds(facts.timeTotal)},
      {"url_effective", text(facts.urlEffective)},
  };
  std::string out = "{";
  // out holds just the opening brace before the first member, so the size test puts commas only
  // between members.
  for (const auto& [name, value] : members) out += (out.size() > 1 ? "," : "") + JsonString(name) + ":" + value;
  return out + "}";
}

}  // namespace

std::string ExpandWriteOut(const std::string& format, const TransferFacts& facts) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // At the last character next is a zero byte, which matches none of the cases, so a trailing
    // '%' or backslash is copied as it is.
    const char next = i + 1 < format.size() ? format[i + 1] : '\0';
    if (c == '%' && next == '%') {
      out += '%';
      ++i;
    } else if (c == '%' && next == '{') {
      const size_t close = format.find('}', i + 2);
      std::string value;
      // For an unknown name or a missing brace only the '%' is copied and the scan goes on at the
      // '{'. With status 200, "%{a%{http_code}" therefore gives "%{a200".
      if (close != std::string::npos && Variable(format.substr(i + 2, close - i - 2), facts, value)) {
        out += value;
        // Moves to the closing brace, and the loop steps past it. The inserted value is not
        // scanned, so a '%' in an address stays as it is.
        i = close;
      } else {
        out += c;
      }
    } else if (c == '\\' && (next == 'n' || next == 'r' || next == 't' || next == '\\')) {
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : '\\';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// A plain text search, which can say yes where the scan finds no variable, as in "%%{json}", but
// finds each real use, since the names must be written exactly so.
bool WantsStartTransfer(const std::string& format) {
  return format.find("%{time_starttransfer}") != std::string::npos || format.find("%{json}") != std::string::npos;
}

}  // namespace pxfetch
