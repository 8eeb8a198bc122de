/*
 * Runs HTTP transfers through libcurl easy handles, either to the end on the caller's thread or
 * handed to an asynchronous session, and collects the answer in memory, in a download file or as
 * chunks for a callback. The options are set in two stages, lasting ones when the URL is known and
 * the others before a run, which also gets a fresh response object. During the transfer libcurl
 * calls back into static functions that pull the request body, parse headers and store or forward
 * body data, refusing what breaks a limit. Afterwards results are copied out of the handle, the
 * download file gets its final name, and a state is derived from abort reason, libcurl result and
 * HTTP status. Request, response and challenge point at each other, so a dying request detaches
 * the other two first. Asynchronous state changes swap the state, raise the event and only then
 * drop the reference that kept the running request alive.
 */
#include "Shared/IO/Web/WebCURL.h"

#include "Shared/Base/Log.h"
#include "Shared/Base/TraceClock.h"
#include "Shared/Containers/StringUtils.h"
#include "Shared/IO/FileDescriptor.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/MemoryStream.h"
#include "Shared/IO/Web/WebHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using Haxel::Containers::Array;
using Haxel::Containers::ArrayView;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
namespace StringUtils = Haxel::Containers::StringUtils;

namespace Haxel::IO
{
	namespace
	{
		/** At most this much is reserved in advance for an announced body; a larger one grows as it arrives. */
		constexpr std::int64_t MaxReservedBody = std::int64_t{16} << 20;

		// Every option goes through one of these: a refused option is logged at the Warning level and
		// the request goes on (the transfer then reports its own error). Text values are logged with
		// their credentials masked.

		CURLcode CURLSetOpt(CURL* handle, CURLoption option, const char* value)
		{
			CURLcode result = curl_easy_setopt(handle, option, value);
			if (result != CURLE_OK) {
				LOGW("curl_easy_setopt({}, \"{}\") failed: {}", std::int32_t(option), Implementation::MaskCredentials(value), curl_easy_strerror(result));
			}
			return result;
		}

		// curl_easy_setopt is variadic and reads its argument with the type the option expects, so
		// there is one overload per argument type. Call sites write 1L, not 1, because an int
		// would not have the width libcurl reads.
		CURLcode CURLSetOpt(CURL* handle, CURLoption option, long value)
		{
			CURLcode result = curl_easy_setopt(handle, option, value);
			if (result != CURLE_OK) {
				LOGW("curl_easy_setopt({}, {}) failed: {}", std::int32_t(option), value, curl_easy_strerror(result));
			}
			return result;
		}

		CURLcode CURLSetOpt(CURL* handle, CURLoption option, unsigned long value)
		{
			CURLcode result = curl_easy_setopt(handle, option, value);
			if (result != CURLE_OK) {
				LOGW("curl_easy_setopt({}, {}) failed: {}", std::int32_t(option), value, curl_easy_strerror(result));
			}
			return result;
		}

		// Serves the options ending in _LARGE, which read a curl_off_t; the conversion below makes
		// the variadic argument exactly that type.
		CURLcode CURLSetOpt(CURL* handle, CURLoption option, long long value)
		{
			CURLcode result = curl_easy_setopt(handle, option, curl_off_t(value));
			if (result != CURLE_OK) {
				LOGW("curl_easy_setopt({}, {}) failed: {}", std::int32_t(option), value, curl_easy_strerror(result));
			}
			return result;
		}

		// Takes user data, the error buffer, the share handle and the header list. Callers cast to
		// const void* explicitly: a char array such as the error buffer would otherwise pick the
		// text overload, and its content would be logged as a string.
		CURLcode CURLSetOpt(CURL* handle, CURLoption option, const void* value)
		{
			CURLcode result = curl_easy_setopt(handle, option, value);
			if (result != CURLE_OK) {
				LOGW("curl_easy_setopt({}, {}) failed: {}", std::int32_t(option), reinterpret_cast<std::uintptr_t>(value), curl_easy_strerror(result));
			}
			return result;
		}

		// Function pointers do not convert to const void*, so they need their own overload. The
		// constraint keeps object pointers out, which would otherwise match this template better
		// than the const void* overload.
		template<class Function, class = std::enable_if_t<std::is_function_v<Function>>>
		CURLcode CURLSetOpt(CURL* handle, CURLoption option, Function* value)
		{
			CURLcode result = curl_easy_setopt(handle, option, value);
			if (result != CURLE_OK) {
				LOGW("curl_easy_setopt({}, {}) failed: {}", std::int32_t(option), reinterpret_cast<std::uintptr_t>(value), curl_easy_strerror(result));
			}
			return result;
		}

		/** Credentials are set without ever logging their value. */
		void CURLSetCredentials(CURL* handle, CURLoption option, const char* value)
		{
			CURLcode result = curl_easy_setopt(handle, option, value);
			if (result != CURLE_OK) {
				LOGW("curl_easy_setopt({}) of credentials failed: {}", std::int32_t(option), curl_easy_strerror(result));
			}
		}

		// Unauthorized counts as an end too: a request that waits for credentials is not running
		// and holds no reference to itself. Authenticate starts it again and takes a new one.
		bool IsTerminal(WebRequestState state) noexcept
		{
			return state == WebRequestState::Unauthorized || state == WebRequestState::Completed || state == WebRequestState::Failed ||
				state == WebRequestState::Cancelled;
		}

		String FormatLimitMessage(std::int64_t limit)
		{
			return format("Response body exceeds the limit of {} bytes", limit);
		}
	}

	// WebDownloadFile

	WebDownloadFile::WebDownloadFile(String path, String finalPath, std::int32_t descriptor) noexcept
		: _path(std::move(path)), _finalPath(std::move(finalPath)), _descriptor(descriptor), _position(0), _committed(false)
	{
	}

	WebDownloadFile::~WebDownloadFile()
	{
		Dispose();
	}

	// Opens a new file under a ".part" name and remembers the name it gets on Commit. Returns null
	// after ten failed attempts, whatever the error was; PrepareRequest turns that into a failed
	// request.
	std::unique_ptr<WebDownloadFile> WebDownloadFile::Create(StringView folder)
	{
		// The name comes from the monotonic clock in steps of 100 ns. Two calls within one step
		// start from the same value; exclusive creation then fails for the second, which goes on
		// with a remixed value.
		std::uint64_t value = (std::uint64_t(Haxel::Implementation::ReadClockNanoseconds(CLOCK_MONOTONIC)) / 100u) * 0x9E3779B97F4A7C15ull;
		int error = 0;
		for (std::int32_t attempt = 0; attempt < 10; attempt++) {
			// Both names lie in the same folder, so the later rename does not have to cross file
			// systems.
			String finalPath = FileSystem::CombinePath(folder, format("Dx-{:.8x}-{:.8x}", std::uint32_t(value >> 32), std::uint32_t(value)));
			String path = finalPath + ".part";
			// Exclusive creation never opens a file or link that someone placed there; only the owner may read it.
			int descriptor = ::open(path.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
			if (descriptor >= 0) {
				return std::unique_ptr<WebDownloadFile>(new WebDownloadFile(std::move(path), std::move(finalPath), descriptor));
			}
			// Kept because later calls may overwrite errno; the log reports the error of the last
			// attempt.
			error = errno;
			value ^= value >> 33;
			value *= 0xFF51AFD7ED558CCDull;
		}
		LOGE("Failed to create a download file in \"{}\" with error {}{}", folder, error, Implementation::GetErrorDescription(error));
		return nullptr;
	}

	// Closes the file and moves it from its ".part" name to the final one without replacing an
	// existing file. Repeated calls after a success return true at once. After a failure _path
	// still names the partial file, so the response's destructor removes the right one.
	bool WebDownloadFile::Commit()
	{
		if (_committed) {
			return true;
		}
		Dispose();
		if (::renameat2(AT_FDCWD, _path.data(), AT_FDCWD, _finalPath.data(), RENAME_NOREPLACE) != 0) {
			int error = errno;
			if (error == EINVAL || error == ENOSYS) {
				// File systems without the no-replace rename still refuse to replace through link().
				error = (::link(_path.data(), _finalPath.data()) == 0 ? 0 : errno);
				// After link() both names refer to the same file, so removing the ".part" name
				// completes the move.
				if (error == 0) {
					::unlink(_path.data());
				}
			}
			if (error != 0) {
				LOGE("Failed to move download file \"{}\" to \"{}\" with error {}{}", _path, _finalPath, error, Implementation::GetErrorDescription(error));
				return false;
			}
		}
		// From here on the path handed to callers, streams and the clean-up has to be the final
		// one, as the old name no longer exists.
		_path = _finalPath;
		_committed = true;
		return true;
	}

	// Empties the open file so that a transfer run again can reuse it. Both calls are needed:
	// ftruncate() leaves the file offset where it was, and the next write would then put a gap of
	// zeros before the new data. Does nothing once the file is closed.
	void WebDownloadFile::Truncate()
	{
		if (_descriptor >= 0) {
			if (::ftruncate(_descriptor, 0) != 0 || ::lseek(_descriptor, 0, SEEK_SET) != 0) {
				LOGE("Failed to empty download file \"{}\" with error {}{}", _path, errno, Implementation::GetErrorDescription(errno));
			}
			_position = 0;
		}
	}

	// Closes the descriptor but leaves the file on disk; removing it is up to the response or to
	// RaiseEvent. Setting -1 makes a second call harmless and turns later writes into Invalid.
	void WebDownloadFile::Dispose()
	{
		if (_descriptor >= 0) {
			::close(_descriptor);
			_descriptor = -1;
		}
	}

	std::int64_t WebDownloadFile::Seek(std::int64_t offset, SeekOrigin origin)
	{
		if (_descriptor < 0) {
			return Invalid;
		}
		// The origin is passed on as a plain number, so the values of SeekOrigin have to equal
		// SEEK_SET, SEEK_CUR and SEEK_END.
		off_t position = ::lseek(_descriptor, off_t(offset), int(origin));
		if (position < 0) {
			return OutOfRange;
		}
		_position = position;
		return position;
	}

	// Answers from the tracked offset without a system call, since BodyWriter asks for it with
	// each chunk to check the size limit.
	std::int64_t WebDownloadFile::GetPosition() const
	{
		return _descriptor >= 0 ? _position : Invalid;
	}

	// The descriptor is opened write-only. A finished download is read through the separate
	// FileStream that WebResponseCURL::GetStream opens.
	std::int64_t WebDownloadFile::Read(void*, std::int64_t)
	{
		return Invalid;
	}

	// Reports either the full size or Invalid, never a partial count. The tracked position moves
	// only after a full write.
	std::int64_t WebDownloadFile::Write(const void* source, std::int64_t size)
	{
		if (_descriptor < 0) {
			return Invalid;
		}
		const char* bytes = static_cast<const char*>(source);
		if (!WriteFully(_descriptor, bytes, std::size_t(size))) {
			LOGE("Failed to write download file \"{}\" with error {}{}", _path, errno, Implementation::GetErrorDescription(errno));
			return Invalid;
		}
		_position += size;
		return size;
	}

	// This class keeps no buffer of its own, so there is nothing to push out; the result only says
	// whether the file is still open. It does not force the data onto the disk.
	bool WebDownloadFile::Flush()
	{
		return _descriptor >= 0;
	}

	bool WebDownloadFile::IsValid()
	{
		return _descriptor >= 0;
	}

	// Asks the file system instead of using _position, because Seek and SetSize can make the
	// offset and the size differ.
	std::int64_t WebDownloadFile::GetSize() const
	{
		struct stat status{};
		if (_descriptor < 0 || ::fstat(_descriptor, &status) != 0) {
			return Invalid;
		}
		return status.st_size;
	}

	// Changes only the length; the file offset and _position stay where they were. A caller that
	// shortens the file has to seek as well before it writes on.
	std::int64_t WebDownloadFile::SetSize(std::int64_t size)
	{
		if (_descriptor < 0) {
			return Invalid;
		}
		if (size < 0 || ::ftruncate(_descriptor, off_t(size)) != 0) {
			return OutOfRange;
		}
		return size;
	}

	// WebResponseCURL

	WebResponseCURL::WebResponseCURL(WebRequestCURL* request, WebResponseMode mode) noexcept : WebResponseImpl(mode), _request(request)
	{
	}

	// Closes the reading stream, then the file, then deletes it, committed or not. Whoever wants
	// to keep a download has to move or copy it while the response still exists. The path is
	// copied first because it goes away with _downloadFile.
	WebResponseCURL::~WebResponseCURL()
	{
		_stream = nullptr;
		if (_downloadFile != nullptr) {
			String path = _downloadFile->GetPath();
			_downloadFile = nullptr;
			FileSystem::RemoveFile(path);
		}
	}

	// Copies what libcurl knows about the finished transfer out of the handle, so that the getters
	// still answer after the request is gone or its handle runs again.
	void WebResponseCURL::CaptureTransferInfo()
	{
		if (_request == nullptr || _request->_handle == nullptr) {
			return;
		}
		CURL* handle = _request->_handle;
		long code = 0;
		if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK) {
			_capturedResponseCode = std::int32_t(code);
		}
		// Stays -1, meaning unknown, if libcurl cannot tell; it also reports -1 itself for a body
		// without an announced length.
		curl_off_t length = -1;
		if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
			_capturedContentLength = length;
		}
		char* url = nullptr;
		if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
			_capturedEffectiveUrl = url;
		}
		// Has to come last: the release store publishes the plain fields written above, and
		// readers load the flag with acquire before they touch them.
		_captured.store(true, std::memory_order_release);
	}

	// Makes the response ready to receive a second answer after a challenge. The download file is
	// emptied and not replaced, which works because FinishTransfer leaves it open for 401 and 407.
	// The headers need no clearing here: HeaderReader drops them at the next status line.
	void WebResponseCURL::ResetBody()
	{
		_body.clear();
		if (_downloadFile != nullptr) {
			_downloadFile->Truncate();
		}
		// The stream was built on the old body; the next GetStream call makes a new one.
		_stream = nullptr;
		_lastTotalDownload = 0;
		_announcedLength.store(-1, std::memory_order_relaxed);
		_captured.store(false, std::memory_order_relaxed);
	}

	// Before the capture this asks the handle, which libcurl does not allow to be used from two
	// threads at once, so it belongs on the thread that runs the transfer.
	// WebRequestCURL::GetBytesToReceive is the counterpart for other threads.
	std::int64_t WebResponseCURL::GetContentLength() const
	{
		if (_captured.load(std::memory_order_acquire) || _request == nullptr) {
			return _capturedContentLength;
		}
		curl_off_t length = -1;
		if (curl_easy_getinfo(_request->_handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
			return -1;
		}
		return length;
	}

	// Gives the address of the last hop, so after a redirect it differs from the requested one.
	// Empty if libcurl has none.
	String WebResponseCURL::GetEffectiveUrl() const
	{
		if (_captured.load(std::memory_order_acquire) || _request == nullptr) {
			return _capturedEffectiveUrl;
		}
		char* url = nullptr;
		if (curl_easy_getinfo(_request->_handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) {
			return {};
		}
		return String(url);
	}

	// Header names are stored in upper case, so the lookup ignores case. For a repeated header the
	// last value wins: with "Set-Cookie: a=1" followed by "Set-Cookie: b=2" this returns "b=2",
	// while GetHeaderValues returns both in order of arrival.
	String WebResponseCURL::GetHeader(StringView name) const
	{
		auto found = _headers.find(StringView(StringUtils::uppercase(name)));
		if (found == _headers.end() || found->second.empty()) {
			return {};
		}
		return found->second.back();
	}

	Array<String> WebResponseCURL::GetHeaderValues(StringView name) const
	{
		auto found = _headers.find(StringView(StringUtils::uppercase(name)));
		if (found == _headers.end() || found->second.empty()) {
			return {};
		}
		Array<String> values(found->second.size());
		for (std::size_t i = 0; i < values.size(); i++) {
			values[i] = found->second[i];
		}
		return values;
	}

	String WebResponseCURL::GetMimeType() const
	{
		String contentType = GetContentType();
		// For example, "text/html; charset=utf-8" gives "text/html".
		return contentType.partition(';')[0];
	}

	String WebResponseCURL::GetContentType() const
	{
		return GetHeader("Content-Type");
	}

	// Prefers the captured code, then asks the handle, and falls back to the code HeaderReader
	// parsed from the status line when there is no request or the query fails.
	std::int32_t WebResponseCURL::GetResponseCode() const
	{
		if (_captured.load(std::memory_order_acquire)) {
			return _capturedResponseCode;
		}
		if (_request == nullptr) {
			return _statusCode;
		}
		long code = 0;
		if (curl_easy_getinfo(_request->_handle, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) {
			return _statusCode;
		}
		return std::int32_t(code);
	}

	String WebResponseCURL::GetStatusText() const
	{
		return _statusText;
	}

	// Creates the stream on the first call and keeps it, so later calls share one read position.
	// The response owns it; callers must not delete it. In Memory mode the size is fixed at
	// creation, so it should be called when the body is complete. Streamed mode gives null, as the
	// data went to the callback.
	Stream* WebResponseCURL::GetStream()
	{
		if (_stream == nullptr) {
			switch (_mode) {
				case WebResponseMode::Memory:
					_stream = std::make_unique<MemoryStream>(static_cast<const void*>(_body.data()), std::int64_t(_body.size()));
					break;
				case WebResponseMode::File:
					if (_downloadFile != nullptr) {
						_stream = std::make_unique<FileStream>(_downloadFile->GetPath(), FileAccess::Read, 8192);
					}
					break;
				case WebResponseMode::Streamed:
					break;
			}
		}
		return _stream.get();
	}

	// A name in Content-Disposition counts only for the type "attachment"; with "inline" or
	// without a usable name the last resort is the effective URL. Both sources come from the
	// server and pass through SanitizeFileName. The result can still be empty.
	String WebResponseCURL::GetSuggestedFileName() const
	{
		String name;
		Implementation::ContentDisposition disposition = Implementation::ParseContentDisposition(GetHeader("Content-Disposition"));
		if (disposition.Type == "attachment") {
			name = Implementation::SanitizeFileName(disposition.FileName);
		}
		if (name.empty()) {
			name = Implementation::SanitizeFileName(Implementation::GetUrlFileName(GetEffectiveUrl()));
		}
		return name;
	}

	String WebResponseCURL::GetFilePath() const
	{
		if (_downloadFile == nullptr) {
			return {};
		}
		return _downloadFile->GetPath();
	}

	// WebAuthChallenge

	void WebAuthChallenge::Authenticate(const WebCredentials& credentials)
	{
		// The request may be dropped on another thread at any time: take a reference while it still
		// has one (its destructor waits for the lock before it forgets this challenge).
		WebRefPtr<WebRequestCURL> request;
		{
			std::lock_guard<std::mutex> guard(_lock);
			if (_request != nullptr && _request->TryAddRef()) {
				// The smart pointer takes a reference of its own, so the one from TryAddRef is
				// given back right after it; one reference remains in total.
				request = WebRefPtr<WebRequestCURL>(static_cast<WebRequestCURL*>(_request));
				_request->Release();
			}
		}
		HX_ASSERT(request, , "The request of this challenge no longer exists");
		// Called after the lock is released. This raises callbacks and may end with the last
		// reference, and the request's destructor then calls Detach, which would deadlock on a
		// mutex this thread still held.
		request->Authenticate(credentials, _proxy);
	}

	// After this returns, a later Authenticate finds no request, and none is still reading the
	// pointer under the lock.
	void WebAuthChallenge::Detach() noexcept
	{
		std::lock_guard<std::mutex> guard(_lock);
		_request = nullptr;
	}

	// WebRequestCURL

	WebRequestCURL::WebRequestCURL(WebSessionImpl& session, WebSessionAsyncCURL* asyncSession, WebRequestCallback&& callback, std::int32_t tag)
		: WebRequestImpl(session, asyncSession != nullptr, std::move(callback), tag), _asyncSession(asyncSession), _handle(curl_easy_init()),
		  _errorBuffer{}, _resultCode(CURLE_OK), _headerList(nullptr)
	{
	}

	// The session has to forget the request before anything is torn down. Challenge and response
	// are reference-counted and may outlive it in a caller's hands, so their pointers back are cut
	// before the handle goes.
	WebRequestCURL::~WebRequestCURL()
	{
		if (_asyncSession != nullptr) {
			_asyncSession->Forget(*this);
		}
		if (_authChallenge) {
			_authChallenge->Detach();
			_authChallenge = nullptr;
		}
		if (_response) {
			_response->Detach();
			_response = nullptr;
		}
		curl_slist_free_all(_headerList);
		if (_handle != nullptr) {
			curl_easy_cleanup(_handle);
		}
	}

	// Sets the options that stay the same however often the request runs. Those tied to a
	// response, a method or a body are set by PrepareRequest, so this has to come first.
	void WebRequestCURL::DoStartPrepare(StringView url)
	{
		_url = url;
		HX_ASSERT(_handle != nullptr, , "libcurl initialization failed");

		_errorBuffer[0] = '\0';
		CURLSetOpt(_handle, CURLOPT_ERRORBUFFER, static_cast<const void*>(_errorBuffer));
		// Uses the stored copy because a StringView need not end in a zero byte, which libcurl
		// expects.
		CURLSetOpt(_handle, CURLOPT_URL, _url.data());
		// The writer and the header reader get the response as their user data, which
		// PrepareRequest sets since the response changes with each run. The reader and the seeker
		// work on the request and can be set up here.
		CURLSetOpt(_handle, CURLOPT_WRITEFUNCTION, &BodyWriter);
		CURLSetOpt(_handle, CURLOPT_HEADERFUNCTION, &HeaderReader);
		CURLSetOpt(_handle, CURLOPT_READFUNCTION, &BodyReader);
		CURLSetOpt(_handle, CURLOPT_READDATA, static_cast<const void*>(this));
		CURLSetOpt(_handle, CURLOPT_SEEKFUNCTION, &BodySeeker);
		CURLSetOpt(_handle, CURLOPT_SEEKDATA, static_cast<const void*>(this));
		CURLSetOpt(_handle, CURLOPT_ACCEPT_ENCODING, "");
		if (CURLSH* share = WebSessionBaseCURL::GetShareHandle()) {
			CURLSetOpt(_handle, CURLOPT_SHARE, static_cast<const void*>(share));
		}
		// Keeps libcurl from using signals for its timeouts, which does not go together with
		// transfers on several threads.
		CURLSetOpt(_handle, CURLOPT_NOSIGNAL, 1L);
		CURLSetOpt(_handle, CURLOPT_CONNECTTIMEOUT, 30L);
		// Together with the next option: a transfer that averages less than 1 byte per second for
		// 120 seconds is given up. A slow one that keeps moving can run as long as it needs unless
		// the request has a timeout of its own.
		CURLSetOpt(_handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
		CURLSetOpt(_handle, CURLOPT_LOW_SPEED_TIME, 120L);
		CURLSetOpt(_handle, CURLOPT_FOLLOWLOCATION, 1L);
		CURLSetOpt(_handle, CURLOPT_MAXREDIRS, MaxRedirects);
		// A request that starts on HTTPS never follows a redirect to plain HTTP (the header reader
		// refuses it with a clear message first; this is the second line).
		const bool secure = Implementation::IsHttpsUrl(url);
#if LIBCURL_VERSION_NUM >= 0x075500
		CURLSetOpt(_handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
#else
		CURLSetOpt(_handle, CURLOPT_REDIR_PROTOCOLS, long(secure ? CURLPROTO_HTTPS : (CURLPROTO_HTTP | CURLPROTO_HTTPS)));
#endif
		WebProxySettings proxy = _session->GetProxy();
		switch (proxy.Mode) {
			case WebProxyMode::Custom:
				CURLSetOpt(_handle, CURLOPT_PROXY, proxy.Url.data());
				break;
			case WebProxyMode::Disabled:
				CURLSetOpt(_handle, CURLOPT_PROXY, "");
				break;
			case WebProxyMode::System:
				// No option is set, which leaves libcurl to its own default, the proxy environment
				// variables.
				break;
		}
		// Lets libcurl pick a method from those the server offers. It has to see the server's
		// offer first, so a request with credentials can take an extra round trip.
		CURLSetOpt(_handle, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
		if (proxy.Mode != WebProxyMode::Disabled) {
			CURLSetOpt(_handle, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
		}
	}

	// Gives the request a new response and sets the options that depend on mode, method, body and
	// headers. InProgress as a result only means ready to run; the request's own state is not
	// changed here.
	WebRequestResult WebRequestCURL::PrepareRequest()
	{
		WebRefPtr<WebResponseCURL> response(new WebResponseCURL(this, _mode));
		// A caller may still hold the response of the previous run, so it is detached, not reused.
		if (_response) {
			_response->Detach();
		}
		_response = response;

		// The constructor cannot report a failed curl_easy_init(), so it shows up here as a failed
		// request.
		if (_handle == nullptr) {
			return {WebRequestState::Failed, "libcurl initialization failed"};
		}

		// libcurl keeps these raw pointers for the whole transfer; _response is the reference that
		// keeps the object behind them alive.
		CURLSetOpt(_handle, CURLOPT_WRITEDATA, static_cast<const void*>(response.get()));
		CURLSetOpt(_handle, CURLOPT_HEADERDATA, static_cast<const void*>(response.get()));
		// Decided at run time, since the libcurl that is loaded may be older than the headers used
		// to build.
		if (WebSessionBaseCURL::GetVersionNumber() >= WebSessionBaseCURL::VersionTransferInfo) {
			CURLSetOpt(_handle, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
			CURLSetOpt(_handle, CURLOPT_XFERINFODATA, static_cast<const void*>(response.get()));
		} else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
			CURLSetOpt(_handle, CURLOPT_PROGRESSFUNCTION, &ProgressLegacy);
			CURLSetOpt(_handle, CURLOPT_PROGRESSDATA, static_cast<const void*>(response.get()));
#pragma GCC diagnostic pop
		}
		// Progress callbacks are off by default in libcurl; without this the announced length
		// would not be seen and an oversized body would not be refused early.
		CURLSetOpt(_handle, CURLOPT_NOPROGRESS, 0L);
		// 0 means no time limit to libcurl, so unset and negative values both end up as unlimited.
		CURLSetOpt(_handle, CURLOPT_TIMEOUT_MS, long(_timeoutMs > 0 ? _timeoutMs : 0));

		// A request run again starts from a plain GET, so that nothing of an earlier method remains.
		if (_prepared) {
			CURLSetOpt(_handle, CURLOPT_HTTPGET, 1L);
			// HTTPGET also resets NOBODY and UPLOAD, but a custom method name survives it and has
			// to be cleared on its own. The cast picks the text overload; a bare nullptr would be
			// ambiguous.
			CURLSetOpt(_handle, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
		}
		_prepared = true;

		if (_mode == WebResponseMode::File) {
			String folder = _session->GetDownloadFolder();
			if (folder.empty()) {
				folder = FileSystem::GetTempDirectory();
			}
			response->_downloadFile = WebDownloadFile::Create(folder);
			if (response->_downloadFile == nullptr) {
				return {WebRequestState::Failed, "Failed to create temporary file"};
			}
		}

		// Without a method the body decides: 0 bytes give GET, anything else POST. A given method
		// is upper-cased first, so "patch" with 20 bytes becomes the custom method PATCH plus an
		// upload of 20 bytes, while PUT without a body is sent as a custom method with no upload.
		String method;
		if (_method.empty()) {
			method = (_bodySize != 0 ? "POST" : "GET");
		} else {
			method = StringUtils::uppercase(_method);
		}
		if (method == "GET") {
			// The default.
		} else if (method == "POST") {
			// Only the size is given here; the data itself is pulled through BodyReader.
			CURLSetOpt(_handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<long long>(_bodySize));
			CURLSetOpt(_handle, CURLOPT_POST, 1L);
		} else if (method == "HEAD") {
			CURLSetOpt(_handle, CURLOPT_NOBODY, 1L);
		} else if (method == "PUT" && _bodySize != 0) {
			// The upload below makes it a PUT.
		} else {
			CURLSetOpt(_handle, CURLOPT_CUSTOMREQUEST, method.data());
		}
		// POST is left out because CURLOPT_POST already makes libcurl read and send the body.
		if (_bodySize != 0 && method != "POST") {
			CURLSetOpt(_handle, CURLOPT_UPLOAD, 1L);
			CURLSetOpt(_handle, CURLOPT_INFILESIZE_LARGE, static_cast<long long>(_bodySize));
		}

		// Built anew on every preparation, so a request run again sends each header once.
		curl_slist_free_all(_headerList);
		_headerList = nullptr;
		for (const auto& [name, value] : _headers) {
			String line = String::concatenate(name, ": ", value);
			// On failure the result is null and the existing list stays valid, so it must not
			// overwrite _headerList directly: the headers added so far would be lost and leaked.
			// The text is copied by libcurl, so the local line may go away.
			curl_slist* list = curl_slist_append(_headerList, line.data());
			if (list == nullptr) {
				LOGE("Failed to add header \"{}\"", Implementation::MaskCredentials(line));
				continue;
			}
			_headerList = list;
		}
		// libcurl does not copy the list, which is why it is a member and lives until the next
		// preparation or the destructor.
		CURLSetOpt(_handle, CURLOPT_HTTPHEADER, static_cast<const void*>(_headerList));

		return {WebRequestState::InProgress, {}};
	}

	// Runs the request to its end on the calling thread and returns the outcome without raising
	// events itself. An HTTP error such as 404 keeps its response, so the error page can still be
	// read.
	WebRequestResult WebRequestCURL::Execute()
	{
		WebRequestResult prepared = PrepareRequest();
		if (prepared.State == WebRequestState::Failed) {
			return prepared;
		}
		ResetTransfer();
		_resultCode = curl_easy_perform(_handle);
		// Has to come before the result is worked out: a failed move of the download file sets the
		// abort reason, which turns a good transfer into a failed request.
		FinishTransfer(_resultCode == CURLE_OK);
		WebRequestResult result = GetResultFromHTTPStatus(*this);
		if (_resultCode != CURLE_OK && _response) {
			// A response of a failed transfer is dropped (a download file goes with it).
			_response->Detach();
			_response = nullptr;
		}
		return result;
	}

	// Sources are checked by how much they explain. An abort reason comes first because libcurl
	// reports a stop by a callback only as a general write or callback error; then comes the HTTP
	// status, and libcurl's own error last.
	WebRequestResult WebRequestCURL::GetResultFromHTTPStatus(WebRequestCURL& request)
	{
		if (!request._abortReason.empty()) {
			return {WebRequestState::Failed, request._abortReason};
		}
		if (request._resultCode == CURLE_OK) {
			const std::int32_t status = (request._response ? request._response->GetResponseCode() : 0);
			if (status == 0) {
				return {WebRequestState::Failed, "Server returned no response"};
			}
			if (status == 401 || status == 407) {
				return {WebRequestState::Unauthorized, request._response->GetStatusText()};
			}
			// Whatever is below 400 is a success here, so 200, 204 and 304 all give Completed. A
			// 404 with the text "Not Found" goes on to become Failed with the message "Error 404
			// (Not Found)".
			if (status < 400) {
				return {WebRequestState::Completed, {}};
			}
			char buffer[64];
			std::size_t length = formatInto(buffer, sizeof(buffer), "Error {} ({})", status, request._response->GetStatusText());
			// The status text comes from the server and may be long; the minimum keeps the String
			// within the buffer.
			return {WebRequestState::Failed, String(buffer, std::min(length, sizeof(buffer)))};
		}

		String message = curl_easy_strerror(request._resultCode);
		// libcurl often leaves more detail here than the result code tells. ResetTransfer empties
		// the buffer before a run, so text of an earlier one cannot appear. The last byte is
		// forced to zero before the buffer is read as a string.
		if (request._errorBuffer[0] != '\0') {
			request._errorBuffer[sizeof(request._errorBuffer) - 1] = '\0';
			message = String::concatenate(message, " / ", StringView(request._errorBuffer));
		}
		LOGE("Request to \"{}\" failed: {}", Implementation::GetUrlOrigin(request._url), Implementation::MaskCredentials(message));
		return {WebRequestState::Failed, std::move(message)};
	}

	// Needed before each run, including the one after a challenge, since counters, error text and
	// abort reason would otherwise carry over.
	void WebRequestCURL::ResetTransfer()
	{
		_bytesSent.store(0, std::memory_order_relaxed);
		_bytesReceived.store(0, std::memory_order_relaxed);
		_errorBuffer[0] = '\0';
		_abortReason = {};
		// An earlier run may have read the stream to its end; without rewinding, a repeated
		// request would have no body left to send.
		if (_bodyStream != nullptr) {
			_bodyStream->Seek(0, SeekOrigin::Begin);
		}
	}

	// Only records why. The transfer stops because the calling callback then returns a value
	// libcurl takes as an error: 0 from the writer or header reader, 1 from the progress callback.
	// The first reason is kept, and since an empty string means not aborted, a reason must not be
	// empty.
	void WebRequestCURL::Abort(String reason)
	{
		if (_abortReason.empty()) {
			LOGE("Request to \"{}\" stopped: {}", Implementation::GetUrlOrigin(_url), reason);
			_abortReason = std::move(reason);
		}
	}

	// Call once the transfer has ended and before the result is read. Capturing comes first so
	// that the status check below uses the stored code. Other error answers, such as 404, are
	// moved to their final name as well.
	void WebRequestCURL::FinishTransfer(bool transferSucceeded)
	{
		if (!_response) {
			return;
		}
		_response->CaptureTransferInfo();
		if (transferSucceeded && _abortReason.empty() && _response->_downloadFile != nullptr) {
			// A 401 or 407 may be answered with credentials, which runs the transfer again into the
			// same file; only a final answer gets the final name.
			const std::int32_t status = _response->GetResponseCode();
			if (status != 401 && status != 407 && !_response->_downloadFile->Commit()) {
				Abort("Failed to move the download file into place");
			}
		}
	}

	WebResponseImplPtr WebRequestCURL::GetResponse() const
	{
		return _response;
	}

	WebAuthChallengePtr WebRequestCURL::GetAuthChallenge() const
	{
		return _authChallenge;
	}

	std::int64_t WebRequestCURL::GetBytesSent() const
	{
		// Relaxed order is enough, as the counter is a mere progress figure and no other data is
		// read on the strength of it.
		return _bytesSent.load(std::memory_order_relaxed);
	}

	std::int64_t WebRequestCURL::GetBytesToSend() const
	{
		return _bodySize;
	}

	std::int64_t WebRequestCURL::GetBytesReceived() const
	{
		return _bytesReceived.load(std::memory_order_relaxed);
	}

	std::int64_t WebRequestCURL::GetBytesToReceive() const
	{
		// Read by callers while the worker runs the transfer: only values kept in atomics.
		if (!_response) {
			return -1;
		}
		// The acquire load makes the plain field on the next line readable from this thread.
		// Before the capture the length from the progress callback is used, which is -1 while
		// unknown.
		if (_response->_captured.load(std::memory_order_acquire)) {
			return _response->_capturedContentLength;
		}
		return _response->_announcedLength.load(std::memory_order_relaxed);
	}

	void* WebRequestCURL::GetNativeHandle() const
	{
		return _handle;
	}

	// Asynchronous requests

	bool WebRequestCURL::ExecuteAsync()
	{
		HX_ASSERT(_asyncSession != nullptr, false, "Cannot be called in synchronous sessions");
		HX_ASSERT(GetState() != WebRequestState::InProgress, false, "Cannot be called while the request is in progress");
		// Runs on the caller's thread, before the session's worker knows the request, so the
		// handle can be set up without a lock.
		WebRequestResult prepared = PrepareRequest();
		if (prepared.State == WebRequestState::Failed) {
			// The failure is both raised as an event and returned. InProgress was never entered,
			// so no reference was taken and none is released.
			EnterState(WebRequestState::Failed, prepared.Message);
			return false;
		}
		return StartAsync();
	}

	bool WebRequestCURL::StartAsync()
	{
		ResetTransfer();
		// InProgress is entered, and its event raised, before the worker can see the request, so
		// that an end event never comes first. A callback that cancelled at once has queued its
		// removal already; the transfer is then not started at all.
		WebRefPtr<WebRequestCURL> self(this);
		EnterState(WebRequestState::InProgress, {});
		if (GetState() != WebRequestState::InProgress) {
			// The start counts as accepted; the callback's Cancel has already reported how the
			// request ended.
			return true;
		}
		return _asyncSession->Start(*this);
	}

	// The removal is passed to the session first, then Cancelled is raised on the caller's thread.
	// For a running request this also drops the reference it held on itself, so a caller without
	// its own must not use it afterwards.
	void WebRequestCURL::Cancel()
	{
		HX_ASSERT(_asyncSession != nullptr, , "Cannot be called in synchronous sessions");
		_asyncSession->Remove(*this);
		EnterState(WebRequestState::Cancelled, {});
	}

	// Answers a challenge by running the same handle again. PrepareRequest is skipped on purpose:
	// response, download file, method and headers stay as they were, and only the credentials and
	// the emptied body are new.
	void WebRequestCURL::Authenticate(const WebCredentials& credentials, bool proxy)
	{
		HX_ASSERT(_asyncSession != nullptr, , "Cannot be called in synchronous sessions");
		HX_ASSERT(GetState() != WebRequestState::InProgress, , "Cannot be called while the request is in progress");
		String userPassword = String::concatenate(credentials.UserName, ':', credentials.Password);
		// A 407 comes from the proxy and a 401 from the server, and libcurl keeps the credentials
		// of the two apart.
		CURLSetCredentials(_handle, proxy ? CURLOPT_PROXYUSERPWD : CURLOPT_USERPWD, userPassword.data());
		std::memset(userPassword.data(), 0, userPassword.size());
		// The answer of the challenge is not part of the body that follows.
		if (_response) {
			_response->ResetBody();
		}
		// A request that cannot start again is failed (and told so) by the session.
		(void)StartAsync();
	}

	// Entering InProgress takes a reference, which LeaveState gives back. The exchange is atomic,
	// so when a cancel and the end of a transfer meet, only one of them sees InProgress as the old
	// state and the release happens once.
	WebRequestState WebRequestCURL::SwapState(WebRequestState state)
	{
		WebRequestState oldState = _state.exchange(state, std::memory_order_acq_rel);
		if (state == WebRequestState::InProgress && oldState != WebRequestState::InProgress) {
			AddRef();
		}
		return oldState;
	}

	// Builds the event and calls the callback on the current thread. The local references keep
	// request and response alive even if the callback drops its own or changes the request.
	void WebRequestCURL::RaiseEvent(WebRequestState state, StringView message)
	{
		WebRequestImplPtr self(this);
		WebRefPtr<WebResponseCURL> response = _response;
		WebRequestEvent event;
		event.Tag = _tag;
		event.Type = state;
		event.Request = self;
		event.Response = response;
		event.Message = message;
		String removeAfterwards;
		if (_mode == WebResponseMode::File && response && response->_downloadFile != nullptr) {
			// Unauthorized matches neither this test nor the one below: no path is given out and
			// the file stays open, so that Authenticate can empty it and write to it again.
			if (state == WebRequestState::Completed && response->_downloadFile->IsCommitted()) {
				event.FilePath = response->_downloadFile->GetPath();
				removeAfterwards = event.FilePath;
			}
			// Closed first so that the callback can open the file. Not for Cancelled: that is raised on
			// the caller's thread while the worker may still be writing.
			if (state == WebRequestState::Completed || state == WebRequestState::Failed) {
				response->_downloadFile->Dispose();
			}
		}
		if (_callback) {
			_callback(event);
		}
		// The callback had to move or copy the file.
		FileSystem::RemoveFile(removeAfterwards);
	}

	// Does the opposite of SwapState's AddRef, and only when a running request ends. The release
	// may destroy the object.
	void WebRequestCURL::LeaveState(WebRequestState oldState, WebRequestState state)
	{
		if (oldState == WebRequestState::InProgress && IsTerminal(state)) {
			Release();
		}
	}

	// The order matters: the callback already sees the new state, and the request is still
	// referenced while it runs. LeaveState has to stay last, because no member may be touched
	// after it.
	void WebRequestCURL::EnterState(WebRequestState state, StringView message)
	{
		WebRequestState oldState = SwapState(state);
		RaiseEvent(state, message);
		LeaveState(oldState, state);
	}

	// Hands a piece of the body straight to the callback, with the state InProgress; the data
	// pointer tells it from the start event. The memory belongs to libcurl and is valid only
	// during the call, so the receiver has to copy what it wants to keep.
	void WebRequestCURL::RaiseStreamedChunk(const void* data, std::int64_t size)
	{
		if (!_callback) {
			return;
		}
		WebRequestEvent event;
		event.Tag = _tag;
		event.Type = WebRequestState::InProgress;
		event.Request = WebRequestImplPtr(this);
		event.Response = _response;
		event.Data = data;
		event.Size = size;
		_callback(event);
	}

	// libcurl's callbacks, on the thread that runs the transfer.

	std::size_t WebRequestCURL::BodyReader(char* buffer, std::size_t size, std::size_t count, void* userData)
	{
		WebRequestCURL* request = static_cast<WebRequestCURL*>(userData);
		if (request->_bodyStream == nullptr) {
			return 0;
		}
		// Never more than the body size, which may be less than the stream holds.
		std::int64_t wanted = std::int64_t(size * count);
		// With a body of 100 bytes of which 90 are sent, a call offering room for 16384 reads just
		// 10. The next call finds 0 left and returns 0, which tells libcurl that the body is
		// complete.
		const std::int64_t left = request->_bodySize - request->_bytesSent.load(std::memory_order_relaxed);
		if (wanted > left) {
			wanted = left;
		}
		if (wanted < 1) {
			return 0;
		}
		std::int64_t read = request->_bodyStream->Read(buffer, wanted);
		if (read < 1) {
			return 0;
		}
		request->_bytesSent.fetch_add(read, std::memory_order_relaxed);
		return std::size_t(read);
	}

	// libcurl calls this when it has to send the body again, for instance after a redirect or
	// during authentication. CANTSEEK refuses without failing outright, and libcurl may then look
	// for another way.
	int WebRequestCURL::BodySeeker(void* userData, curl_off_t offset, int origin)
	{
		WebRequestCURL* request = static_cast<WebRequestCURL*>(userData);
		if (request->_bodyStream == nullptr || (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END)) {
			return CURL_SEEKFUNC_CANTSEEK;
		}
		std::int64_t position = request->_bodyStream->Seek(offset, SeekOrigin(origin));
		if (position < 0) {
			return CURL_SEEKFUNC_CANTSEEK;
		}
		// BodyReader works out the rest from this counter. After a rewind to 0 the whole body
		// counts as unsent again; with the old value the second sending would be cut short.
		request->_bytesSent.store(position, std::memory_order_relaxed);
		return CURL_SEEKFUNC_OK;
	}

	// Returning anything other than the number of bytes offered makes libcurl stop with a write
	// error, so 0 is the signal for a refused chunk.
	std::size_t WebRequestCURL::BodyWriter(char* data, std::size_t size, std::size_t count, void* userData)
	{
		WebResponseCURL* response = static_cast<WebResponseCURL*>(userData);
		WebRequestCURL* request = response->_request;
		const std::size_t bytes = size * count;
		// Without a request the data is dropped but reported as taken. An empty chunk also returns
		// its own size, 0, which libcurl accepts here.
		if (request == nullptr || bytes == 0) {
			return bytes;
		}
		switch (response->_mode) {
			case WebResponseMode::Memory:
				// Checked before the data is stored. With a limit of 100 and 90 bytes held, a
				// chunk of 10 still fits, while one of 11 stops the transfer.
				if (std::int64_t(response->_body.size() + bytes) > request->_maxBodySize) {
					request->Abort(FormatLimitMessage(request->_maxBodySize));
					return 0;
				}
				if (response->_body.append(ArrayView<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), bytes)) == nullptr) {
					request->Abort(format("Not enough memory for a response body of {} bytes", response->_body.size() + bytes));
					return 0;
				}
				break;
			case WebResponseMode::File:
				// A small compressed response can inflate to any size: the file is held to the same limit.
				if (response->_downloadFile != nullptr && response->_downloadFile->GetPosition() + std::int64_t(bytes) > request->_maxBodySize) {
					request->Abort(FormatLimitMessage(request->_maxBodySize));
					return 0;
				}
				if (response->_downloadFile == nullptr || response->_downloadFile->Write(data, std::int64_t(bytes)) != std::int64_t(bytes)) {
					request->Abort("Failed to write the download file");
					return 0;
				}
				break;
			// The size limit does not apply in this mode, as nothing is kept here.
			case WebResponseMode::Streamed:
				request->RaiseStreamedChunk(data, std::int64_t(bytes));
				break;
		}
		// Counts only accepted chunks, after decompression, so for a compressed answer it can pass
		// the announced length.
		request->_bytesReceived.fetch_add(std::int64_t(bytes), std::memory_order_relaxed);
		return bytes;
	}

	// Called by libcurl with one header line at a time, which is not zero-terminated. It has to
	// return the full size, line break included, even for lines it ignores.
	std::size_t WebRequestCURL::HeaderReader(char* data, std::size_t size, std::size_t count, void* userData)
	{
		WebResponseCURL* response = static_cast<WebResponseCURL*>(userData);
		const std::size_t bytes = size * count;
		StringView line = StringView(data, bytes).trimmed();
		if (line.empty()) {
			return bytes;
		}

		// From "HTTP/1.1 404 Not Found" come the code 404 and the text "Not Found". "HTTP/2 200"
		// has no text, so the status text is then empty.
		if (line.size() > 4 && line.hasPrefix("HTTP/")) {
			// A new status line: headers of an earlier response (redirect, 100-continue) are dropped.
			auto afterVersion = line.partition(' ')[2];
			auto codeAndText = afterVersion.partition(' ');
			std::int32_t code = 0;
			for (char c : codeAndText[0]) {
				// The bound keeps a long run of digits from overflowing: the loop ends after six
				// significant digits, so the code is at most 999999.
				if (c < '0' || c > '9' || code > 99999) {
					break;
				}
				code = code * 10 + (c - '0');
			}
			response->_statusCode = code;
			response->_statusText = codeAndText[2];
			response->_headers.clear();
			return bytes;
		}

		auto parts = line.partition(':');
		if (parts[1].empty()) {
			return bytes;
		}
		// Servers may write names in any case, and HTTP/2 sends them in lower case; one stored
		// form lets the getters find them.
		String name = StringUtils::uppercase(parts[0].trimmedSuffix());
		StringView value = parts[2].trimmedPrefix();
		auto found = response->_headers.find(StringView(name));
		if (found == response->_headers.end()) {
			found = response->_headers.emplace(std::move(name), Containers::SmallVector<String, 1>()).first;
		}
		// A repeated header adds a value to the list under its name and does not replace the
		// earlier one.
		found->second.emplace_back(value);

		WebRequestCURL* request = response->_request;
		// Relies on the status line having been read before, which set the code of this very
		// response. A Location header outside 3xx, as with 201, is not a redirect and passes.
		if (request != nullptr && response->_statusCode >= 300 && response->_statusCode < 400 && found->first == "LOCATION") {
			char* current = nullptr;
			// In a chain of redirects the address that counts is the hop that sent this header,
			// not the one first asked for; _url is only the fallback.
			if (curl_easy_getinfo(request->_handle, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || current == nullptr) {
				current = request->_url.data();
			}
			if (Implementation::IsInsecureRedirect(current, value)) {
				request->Abort(format("Refused to follow a redirect from HTTPS to HTTP (\"{}\")", Implementation::MaskCredentials(value)));
				return 0;
			}
		}
		return bytes;
	}

	int WebRequestCURL::TransferInfo(void* userData, curl_off_t downloadTotal, curl_off_t, curl_off_t, curl_off_t)
	{
		return OnDownloadTotal(*static_cast<WebResponseCURL*>(userData), std::int64_t(downloadTotal));
	}

	// Does the same for older libcurl versions, whose progress callback passes the sizes as
	// double.
	int WebRequestCURL::ProgressLegacy(void* userData, double downloadTotal, double, double, double)
	{
		return OnDownloadTotal(*static_cast<WebResponseCURL*>(userData), std::int64_t(downloadTotal));
	}

	// libcurl calls this many times during a transfer, so an unchanged total returns at once, and
	// the limit check and the reservation run only when a new total arrives. A result other than 0
	// stops the transfer.
	int WebRequestCURL::OnDownloadTotal(WebResponseCURL& response, std::int64_t total)
	{
		if (total == response._lastTotalDownload) {
			return 0;
		}
		response._lastTotalDownload = total;
		// libcurl passes 0 while it does not know the length; it is stored as -1 so that callers
		// can tell unknown from a number.
		response._announcedLength.store(total > 0 ? total : -1, std::memory_order_relaxed);
		WebRequestCURL* request = response._request;
		if (response._mode != WebResponseMode::Streamed && request != nullptr && total > 0) {
			// The announcement is the server's word only: it may stop the transfer early, but it
			// never makes us reserve more than a bounded amount.
			if (total > request->_maxBodySize) {
				request->Abort(FormatLimitMessage(request->_maxBodySize));
				return 1;
			}
			// An announced 3 MiB is reserved in full, while for 200 MiB, if the limit allows it,
			// only 16 MiB are reserved. A failed reservation is ignored, since BodyWriter reports
			// it if memory really runs out.
			if (response._mode == WebResponseMode::Memory) {
				// Only a head start: the body grows as it arrives anyway.
				(void)response._body.reserve(response._body.size() + std::size_t(std::min(total, MaxReservedBody)));
			}
		}
		return 0;
	}
}
