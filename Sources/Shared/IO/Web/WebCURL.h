#pragma once

// The libcurl implementation of web requests and sessions. Private to the web library (and its
// tests): nothing outside Shared/IO/Web includes this header, so libcurl's headers stay out of the
// rest of the tree.

#include "Shared/IO/Web/WebRequest.h"
#include "Shared/IO/Web/WebSession.h"

#include "Shared/Containers/SmallVector.h"

// The wrappers pass options whose number is known only at run time; libcurl's compile-time
// argument checks cannot see through them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <unordered_map>
#include <vector>

namespace Haxel::IO
{
	class WebRequestCURL;
	class WebSessionAsyncCURL;

	/**
		The file a File-mode download is written to. It is created under a ".part" name, exclusively
		(never through an existing file or link) and readable by the owner only, and gets its final
		name only once the transfer succeeded, so the final path never holds a partial body.
	*/
	class WebDownloadFile final : public Stream
	{
	public:
		/** Up to 10 tries at a fresh random name in `folder`; null when none could be created. */
		[[nodiscard]] static std::unique_ptr<WebDownloadFile> Create(Containers::StringView folder);

		~WebDownloadFile() override;

		/** The file's current path (the ".part" name until Commit() succeeded). */
		Containers::StringView GetPath() const noexcept { return _path; }
		bool IsCommitted() const noexcept { return _committed; }
		/** Closes the file and gives it its final name, never replacing an existing file; false on failure (logged). */
		[[nodiscard]] bool Commit();
		/** Empties the file so that a repeated transfer starts from nothing. */
		void Truncate();

		void Dispose() override;
		std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
		std::int64_t GetPosition() const override;
		/** Write-only: always -1. */
		std::int64_t Read(void* destination, std::int64_t size) override;
		/** Writes everything or fails: the bytes written, or -1 (logged). */
		std::int64_t Write(const void* source, std::int64_t size) override;
		[[nodiscard]] bool Flush() override;
		bool IsValid() override;
		std::int64_t GetSize() const override;
		std::int64_t SetSize(std::int64_t size) override;

	private:
		WebDownloadFile(Containers::String path, Containers::String finalPath, std::int32_t descriptor) noexcept;

		Containers::String _path;
		Containers::String _finalPath;
		std::int32_t _descriptor;
		std::int64_t _position;
		bool _committed;
	};

	/** A response filled by libcurl's callbacks on the thread that runs the transfer. */
	class WebResponseCURL final : public WebResponseImpl
	{
		friend class WebRequestCURL;

	public:
		WebResponseCURL(WebRequestCURL* request, WebResponseMode mode) noexcept;
		/** Removes the download file (under whichever name it has) when it still exists. */
		~WebResponseCURL() override;

		std::int64_t GetContentLength() const override;
		Containers::String GetEffectiveUrl() const override;
		Containers::String GetHeader(Containers::StringView name) const override;
		Containers::Array<Containers::String> GetHeaderValues(Containers::StringView name) const override;
		Containers::String GetMimeType() const override;
		Containers::String GetContentType() const override;
		std::int32_t GetResponseCode() const override;
		Containers::String GetStatusText() const override;
		Stream* GetStream() override;
		Containers::String GetSuggestedFileName() const override;
		Containers::String GetFilePath() const override;

	private:
		/** Header values by upper-case name, in arrival order. */
		using HeaderMap = std::map<Containers::String, Containers::SmallVector<Containers::String, 1>, WebHeaderNameLess>;

		/** Keeps the transfer's values (status, final URL, length) so they outlive the request. */
		void CaptureTransferInfo();
		/** Forgets the request; afterwards only the captured values are answered. */
		void Detach() noexcept { _request = nullptr; }
		/** Drops the body received so far (before a transfer is repeated). */
		void ResetBody();

		WebRequestCURL* _request;
		std::unique_ptr<WebDownloadFile> _downloadFile;
		std::unique_ptr<Stream> _stream;
		HeaderMap _headers;
		Containers::String _statusText;
		std::int32_t _statusCode = 0;
		std::int64_t _lastTotalDownload = 0;
		/** The announced length while the transfer runs (-1 while none is known), for readers on other threads. */
		std::atomic<std::int64_t> _announcedLength{-1};

		/** Set (release) once the values below are kept; other threads may then read them. */
		std::atomic<bool> _captured{false};
		std::int32_t _capturedResponseCode = 0;
		std::int64_t _capturedContentLength = -1;
		Containers::String _capturedEffectiveUrl;
	};

	/** A request over one libcurl easy handle. */
	class WebRequestCURL final : public WebRequestImpl
	{
		friend class WebResponseCURL;
		friend class WebSessionAsyncCURL;
		friend class WebAuthChallenge;

	public:
		/** `asyncSession` is null for requests of synchronous sessions. */
		WebRequestCURL(WebSessionImpl& session, WebSessionAsyncCURL* asyncSession, WebRequestCallback&& callback, std::int32_t tag);
		~WebRequestCURL() override;

		WebRequestResult Execute() override;
		[[nodiscard]] bool ExecuteAsync() override;
		WebResponseImplPtr GetResponse() const override;
		WebAuthChallengePtr GetAuthChallenge() const override;
		std::int64_t GetBytesSent() const override;
		std::int64_t GetBytesToSend() const override;
		std::int64_t GetBytesReceived() const override;
		std::int64_t GetBytesToReceive() const override;
		void* GetNativeHandle() const override;
		void Cancel() override;

		/** Sets the options that never change, once, right after creation. */
		void DoStartPrepare(Containers::StringView url);
		/** Makes a new response and sets the options of this run; Failed only when the download file could not be made. */
		WebRequestResult PrepareRequest();
		/** The result of a finished transfer from its libcurl code, its status and any reason our callbacks aborted it. */
		static WebRequestResult GetResultFromHTTPStatus(WebRequestCURL& request);

	private:
		static std::size_t BodyReader(char* buffer, std::size_t size, std::size_t count, void* userData);
		static int BodySeeker(void* userData, curl_off_t offset, int origin);
		static std::size_t BodyWriter(char* data, std::size_t size, std::size_t count, void* userData);
		static std::size_t HeaderReader(char* data, std::size_t size, std::size_t count, void* userData);
		static int TransferInfo(void* userData, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal, curl_off_t uploadNow);
		static int ProgressLegacy(void* userData, double downloadTotal, double downloadNow, double uploadTotal, double uploadNow);
		static int OnDownloadTotal(WebResponseCURL& response, std::int64_t total);

		/** Before every transfer (also one answered with credentials): clears the counters and messages of the last one and rewinds the body. */
		void ResetTransfer();
		/** Records why our own callback stopped the transfer; the first reason wins. */
		void Abort(Containers::String reason);
		/** After a transfer ended: commit the download file and keep the transfer's values. */
		void FinishTransfer(bool transferSucceeded);
		/** Resets the transfer, enters InProgress and queues the start on the worker (also used by Authenticate). */
		[[nodiscard]] bool StartAsync();
		/** Exchanges the state, raises the event, and keeps or drops the reference that InProgress holds. */
		void EnterState(WebRequestState state, Containers::StringView message);
		/** Exchanges the state; entering InProgress adds the reference that leaving it drops. Returns the old state. */
		WebRequestState SwapState(WebRequestState state);
		/** Calls the callback (when set) with an event for the state; in File mode handles the download file. */
		void RaiseEvent(WebRequestState state, Containers::StringView message);
		/** Drops the InProgress reference when `state` left InProgress for good; may destroy the request. */
		void LeaveState(WebRequestState oldState, WebRequestState state);
		void RaiseStreamedChunk(const void* data, std::int64_t size);
		void Authenticate(const WebCredentials& credentials, bool proxy);

		WebSessionAsyncCURL* _asyncSession;
		CURL* _handle;
		char _errorBuffer[CURL_ERROR_SIZE];
		CURLcode _resultCode;
		curl_slist* _headerList;
		WebRefPtr<WebResponseCURL> _response;
		WebAuthChallengePtr _authChallenge;
		std::atomic<std::int64_t> _bytesSent{0};

		Containers::String _url;
		Containers::String _abortReason;
		bool _prepared = false;
	};

	/** What both libcurl session kinds share: the process-wide set-up. */
	class WebSessionBaseCURL : public WebSessionImpl
	{
	public:
		/** libcurl versions (as GetVersionNumber() gives them) from which a feature is used. */
		static constexpr unsigned int VersionTransferInfo = 0x072000;	// 7.32.0: 64-bit transfer information
		static constexpr unsigned int VersionMultiPoll = 0x074200;		// 7.66.0: curl_multi_poll
		static constexpr unsigned int VersionMultiWakeup = 0x074400;	// 7.68.0: curl_multi_wakeup

		/** Initialises libcurl and the shared DNS and TLS-session cache, once per process. */
		static void EnsureGlobalInitialized();
		/** libcurl's version number (0x075801 for 7.88.1); 0 when initialisation failed. */
		static unsigned int GetVersionNumber() noexcept;
		/** The shared cache every request uses; null when it could not be made. */
		static CURLSH* GetShareHandle() noexcept;

		[[nodiscard]] bool SetProxy(const WebProxySettings& proxy) override;

	protected:
		WebSessionBaseCURL();
	};

	/** Runs each request on its caller's thread. */
	class WebSessionCURL final : public WebSessionBaseCURL
	{
	public:
		WebRequestImplPtr CreateRequest(WebSession& session, Containers::StringView url) override;
		WebRequestImplPtr CreateRequestAsync(WebSessionAsync& session, Containers::StringView url, WebRequestCallback&& callback, std::int32_t tag) override;
		void* GetNativeHandle() override { return nullptr; }
	};

	/**
		Runs every transfer of the session on one worker thread over a libcurl multi handle. Callers
		queue adds and removes under the session lock and wake the worker; the lock is never held while
		libcurl works or waits or while a callback runs. The worker holds a reference to the session
		while it runs, so the last reference may be dropped on any thread.
	*/
	class WebSessionAsyncCURL final : public WebSessionBaseCURL
	{
		friend class WebRequestCURL;

	public:
		WebSessionAsyncCURL();
		~WebSessionAsyncCURL() override;

		WebRequestImplPtr CreateRequest(WebSession& session, Containers::StringView url) override;
		WebRequestImplPtr CreateRequestAsync(WebSessionAsync& session, Containers::StringView url, WebRequestCallback&& callback, std::int32_t tag) override;
		void* GetNativeHandle() override;

		/** True while a worker thread exists (for tests and diagnostics). */
		bool IsWorkerRunning();

	private:
		struct PendingOperation
		{
			CURL* Handle;
			WebRequestCURL* Request;
			/** True: add to the multi handle (holds a reference); false: remove (holds none). */
			bool Add;
		};

		static void* WorkerEntry(void* session);
		void WorkerLoop();
		/** Queues the start of a request and makes sure a worker runs; false when no worker could be started. */
		[[nodiscard]] bool Start(WebRequestCURL& request);
		/** Queues the removal of a request's transfer. */
		void Remove(WebRequestCURL& request);
		/** Forgets queued operations of a request that is being destroyed. */
		void Forget(WebRequestCURL& request);
		void Wake();

		CURLM* _multiHandle = nullptr;
		std::mutex _lock;
		std::vector<PendingOperation> _pending;
		std::unordered_map<CURL*, WebRequestCURL*> _active;
		bool _running = false;
		bool _stop = false;
		bool _hasThread = false;
		pthread_t _thread{};
	};
}
