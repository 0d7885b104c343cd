// SPDX-License-Identifier: Apache-2.0
#pragma once
// Every failure of the updater's commands, as one kind plus the message the page's promise
// rejects with. Kinds that wrap a facility's error (URL parser, JSON reader, HTTP client,
// operating system) carry that facility's message unchanged.

#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orm::updater {

enum class ErrorKind {
    NoEndpoints,
    FileSystem,
    VersionSyntax,
    ManifestSyntax,
    NoRelease,
    UrlSyntax,
    Transfer,
    PlatformKeyMissing,
    PlatformKeysMissing,
    DownloadStatus,
    SignatureCheck,
    Base64Syntax,
    SignatureNotText,
    TempDirOtherDevice,
    ArchiveWithoutImage,
    NoTempDir,
    PackageInstall,
    PackageFormat,
    HeaderSyntax,
    HeaderValueSyntax,
    HeaderNameSyntax,
    DateFormat,
    InsecureEndpoint,
    Core,
};

// The feature's own texts.
inline constexpr std::string_view no_endpoints_message = "Updater does not have any endpoints set.";
inline constexpr std::string_view no_release_message =
    "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view temp_dir_other_device_message =
    "temp directory is not on the same mount point as the AppImage";
inline constexpr std::string_view archive_without_image_message =
    "binary for the current target not found in the archive";
inline constexpr std::string_view no_temp_dir_message = "failed to create temporary directory";
inline constexpr std::string_view package_install_message = "Failed to install package";
inline constexpr std::string_view package_format_message = "invalid updater binary format";
inline constexpr std::string_view invalid_header_name_message = "invalid HTTP header name";
inline constexpr std::string_view invalid_header_value_message = "failed to parse header value";
inline constexpr std::string_view date_format_message = "Failed to format date";
inline constexpr std::string_view insecure_endpoint_message =
    "The configured updater endpoint must use a secure protocol like `https`.";

// The signature-format messages a `SignatureCheck` carries.
inline constexpr std::string_view signature_encoding_message = "Invalid encoding in minisign data";
inline constexpr std::string_view signature_algorithm_message =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view signature_key_id_message =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view signature_verification_message =
    "The signature verification failed";

class UpdaterError {
  public:
    UpdaterError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    ErrorKind kind() const { return kind_; }
    const std::string& message() const { return message_; }

    static UpdaterError no_endpoints();
    static UpdaterError file_system(std::string os_message);
    static UpdaterError manifest_syntax(std::string reader_message);
    static UpdaterError no_release();
    static UpdaterError url_syntax(std::string parser_message);
    static UpdaterError transfer(std::string client_message);
    // "the platform `{target}` was not found in the response `platforms` object"
    static UpdaterError platform_key_missing(std::string_view target);
    // "None of the fallback platforms `["a", "b"]` were found in the response `platforms`
    // object"
    static UpdaterError platform_keys_missing(std::span<const std::string> candidates);
    // "`Download request failed with status: 404 Not Found`"
    static UpdaterError download_status(unsigned status, std::string_view reason);
    static UpdaterError signature_check(std::string_view message);
    static UpdaterError base64_syntax(std::string decoder_message);
    // Names the base64 text whose decoded bytes are not UTF-8.
    static UpdaterError signature_not_text(std::string_view base64_text);
    static UpdaterError temp_dir_other_device();
    static UpdaterError archive_without_image();
    static UpdaterError no_temp_dir();
    static UpdaterError package_install();
    static UpdaterError package_format();
    // The check command's header failure: one of the two header messages.
    static UpdaterError header_syntax(std::string_view message);
    static UpdaterError header_value_syntax();
    static UpdaterError header_name_syntax();
    static UpdaterError date_format();
    static UpdaterError core(std::string core_message);

  private:
    ErrorKind kind_;
    std::string message_;
};

template <class T>
using UpdaterResult = Result<T, UpdaterError>;
using UpdaterStatus = Result<void, UpdaterError>;

}  // namespace orm::updater
