#pragma once

// HTTP and HTTPS requests. A web session (WebSession.h) creates a request for one URL; the caller
// gives it a method, headers and an optional body and runs it, synchronously on its own thread
// (WebRequest::Execute) or on an asynchronous session's worker thread (WebRequestAsync). The
// outcome is a result (state and message) and a response with the status, the headers and the
// body, held in memory, written to a download file, or handed over chunk by chunk.
//
// Requests, responses, sessions and authentication challenges are reference-counted objects; the
// public types below (WebRequest, WebResponse, ...) are values holding one counted reference each
// and may be empty. Every operation on an empty one logs "Cannot be called with an uninitialized
// object" at the Assert level and returns an empty result.
//
// No libcurl type appears here: the transfer machinery stays inside the library.

#include "Shared/Containers/Array.h"
#include "Shared/Containers/Function.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/Stream.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace Haxel::IO
{
	/**
		Base of every counted web object: the 32-bit count follows the table of virtual operations.
		Objects start at 0 and are destroyed when the last WebRefPtr lets go; counting is atomic, so
		references may be taken and dropped on any thread.
	*/
	class WebRefCounted
	{
	public:
		WebRefCounted() noexcept : _refCount(0) {}
		virtual ~WebRefCounted() = default;

		WebRefCounted(const WebRefCounted&) = delete;
		WebRefCounted& operator=(const WebRefCounted&) = delete;

		void AddRef() noexcept
		{
			_refCount.fetch_add(1, std::memory_order_relaxed);
		}
		void Release() noexcept
		{
			if (_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
				delete this;
			}
		}
		/** Adds a reference unless the count already reached zero (the object is being destroyed). */
		[[nodiscard]] bool TryAddRef() noexcept
		{
			std::uint32_t count = _refCount.load(std::memory_order_relaxed);
			while (count != 0) {
				if (_refCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
					return true;
				}
			}
			return false;
		}
		std::uint32_t GetRefCount() const noexcept
		{
			return _refCount.load(std::memory_order_relaxed);
		}

	private:
		std::atomic<std::uint32_t> _refCount;
	};

	/** An intrusive pointer: adds a reference when it takes an object, drops it when it lets go. */
	template<class T>
	class WebRefPtr
	{
		template<class U>
		friend class WebRefPtr;

	public:
		constexpr WebRefPtr() noexcept : _object(nullptr) {}
		constexpr WebRefPtr(std::nullptr_t) noexcept : _object(nullptr) {}
		explicit WebRefPtr(T* object) noexcept : _object(object)
		{
			if (_object != nullptr) {
				_object->AddRef();
			}
		}
		WebRefPtr(const WebRefPtr& other) noexcept : WebRefPtr(other._object) {}
		WebRefPtr(WebRefPtr&& other) noexcept : _object(std::exchange(other._object, nullptr)) {}
		template<class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
		WebRefPtr(const WebRefPtr<U>& other) noexcept : WebRefPtr(static_cast<T*>(other._object)) {}
		template<class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
		WebRefPtr(WebRefPtr<U>&& other) noexcept : _object(std::exchange(other._object, nullptr)) {}

		~WebRefPtr()
		{
			if (_object != nullptr) {
				_object->Release();
			}
		}

		WebRefPtr& operator=(const WebRefPtr& other) noexcept
		{
			WebRefPtr(other).swap(*this);
			return *this;
		}
		WebRefPtr& operator=(WebRefPtr&& other) noexcept
		{
			WebRefPtr(std::move(other)).swap(*this);
			return *this;
		}
		WebRefPtr& operator=(std::nullptr_t) noexcept
		{
			WebRefPtr().swap(*this);
			return *this;
		}

		void swap(WebRefPtr& other) noexcept
		{
			std::swap(_object, other._object);
		}

		T* get() const noexcept { return _object; }
		T* operator->() const noexcept { return _object; }
		T& operator*() const noexcept { return *_object; }
		explicit operator bool() const noexcept { return _object != nullptr; }
		bool operator==(const WebRefPtr& other) const noexcept { return _object == other._object; }
		bool operator==(std::nullptr_t) const noexcept { return _object == nullptr; }

	private:
		T* _object;
	};

	/** The life of a request, shared by results and events. Stored as 32 bits. */
	enum class WebRequestState : std::int32_t
	{
		/** Created, never started. */
		Idle = 0,
		/** Finished with HTTP status 401 or 407. */
		Unauthorized = 1,
		/** Prepared and running. */
		InProgress = 2,
		/** Finished with an HTTP status below 400. */
		Completed = 3,
		/** Preparation, transfer or HTTP status (400 and above) failed. */
		Failed = 4,
		/** Cancelled by the caller (asynchronous requests). */
		Cancelled = 5,
	};

	/** Where a response body goes; chosen before the request runs. Stored as 32 bits. */
	enum class WebResponseMode : std::int32_t
	{
		/** Held in memory (up to the request's body limit). */
		Memory = 0,
		/** Written to a download file in the session's download folder. */
		File = 1,
		/** Asynchronous requests only: each chunk goes to the callback and is not kept. */
		Streamed = 2,
	};

	class WebRequestImpl;
	class WebResponseImpl;
	class WebAuthChallenge;
	class WebSessionImpl;

	using WebRequestImplPtr = WebRefPtr<WebRequestImpl>;
	using WebResponseImplPtr = WebRefPtr<WebResponseImpl>;
	using WebAuthChallengePtr = WebRefPtr<WebAuthChallenge>;
	using WebSessionImplPtr = WebRefPtr<WebSessionImpl>;

	/** Orders header names byte-wise; looks names up by view without copying them. */
	struct WebHeaderNameLess
	{
		using is_transparent = void;
		bool operator()(Containers::StringView a, Containers::StringView b) const noexcept
		{
			return a < b;
		}
	};

	/** Request headers by name, in byte-wise order of the names. */
	using WebHeaderMap = std::map<Containers::String, Containers::String, WebHeaderNameLess>;

	/** What a request's callback receives. */
	struct WebRequestEvent
	{
		/** The value given when the request was created. */
		std::int32_t Tag = -1;
		/** The state being entered, or InProgress for a streamed chunk. */
		WebRequestState Type = WebRequestState::Idle;
		WebRequestImplPtr Request;
		/** The request's current response; may be null. */
		WebResponseImplPtr Response;
		/** The downloaded file, only for Completed in File mode; it is removed after the callback returns. */
		Containers::String FilePath;
		/** The bytes of a streamed chunk (null and 0 otherwise), valid during the call only. */
		const void* Data = nullptr;
		std::int64_t Size = 0;
		/** The result message for Failed and Unauthorized; empty otherwise. */
		Containers::String Message;
	};

	/** Called for every event of an asynchronous request; see WebSession.h for the threads. */
	using WebRequestCallback = Containers::Function<void(WebRequestEvent&)>;

	/** The outcome of running a request: a state and a message (empty on success). */
	struct WebRequestResult
	{
		WebRequestState State = WebRequestState::Idle;
		Containers::String Message;
	};

	/** User name and password for a server or proxy that asked for them. */
	struct WebCredentials
	{
		Containers::String UserName;
		Containers::String Password;
	};

	/**
		Attached to an asynchronous request that finished Unauthorized: whether a proxy (407) or the
		server (401) asked, and the way to answer with credentials.
	*/
	class WebAuthChallenge final : public WebRefCounted
	{
	public:
		WebAuthChallenge(WebRequestImpl* request, bool proxy) noexcept : _proxy(proxy), _request(request) {}

		/** True when the status was 407 (the proxy asked), false for 401. */
		bool IsProxy() const noexcept { return _proxy; }
		/**
			Sets the credentials on the request (for the proxy or the server) and starts it again without
			preparing it anew. Logs at the Assert level and does nothing once the request is gone.
		*/
		void Authenticate(const WebCredentials& credentials);

		/** Called by the request when it is destroyed, so that a challenge kept longer never reaches it. */
		void Detach() noexcept;

	private:
		bool _proxy;
		std::mutex _lock;
		WebRequestImpl* _request;
	};

	/**
		A response: the status, the headers and the body of one execution of a request. Created by
		every preparation; lives while the request or a WebResponse holds it. The values of the
		transfer (status code, final URL, content length) are kept when the transfer ends, so a
		response stays usable after its request is gone.
	*/
	class WebResponseImpl : public WebRefCounted
	{
	public:
		~WebResponseImpl() override = default;

		/** The announced length of the download, -1 when the server announced none. */
		virtual std::int64_t GetContentLength() const = 0;
		/** The last URL after redirects; empty when there is none. */
		virtual Containers::String GetEffectiveUrl() const = 0;
		/** The last value received for the name (compared without regard to letter case); empty when absent. */
		virtual Containers::String GetHeader(Containers::StringView name) const = 0;
		/** Every value received for the name, in arrival order; empty when absent. */
		virtual Containers::Array<Containers::String> GetHeaderValues(Containers::StringView name) const = 0;
		/** The "Content-Type" value up to its first ';' (untrimmed). */
		virtual Containers::String GetMimeType() const = 0;
		/** The whole "Content-Type" value. */
		virtual Containers::String GetContentType() const = 0;
		/** The HTTP status code; 0 when none arrived. */
		virtual std::int32_t GetResponseCode() const = 0;
		/** The reason phrase of the status line; empty when the server sent none. */
		virtual Containers::String GetStatusText() const = 0;
		/** A stream over the body, owned by the response (null in Streamed mode). */
		virtual Stream* GetStream() = 0;
		/**
			A file name for the body: the "filename" of an attachment's "Content-Disposition", else the
			last segment of the final URL without its query. Always a bare file name: no folders, no
			leading dots, no control characters; empty when nothing usable remains.
		*/
		virtual Containers::String GetSuggestedFileName() const = 0;
		/** The download file's path in File mode; empty otherwise. */
		virtual Containers::String GetFilePath() const = 0;

		/** The body held in Memory mode (empty in the other modes). */
		Containers::ArrayView<const std::uint8_t> GetBody() const noexcept { return _body.view(); }
		WebResponseMode GetMode() const noexcept { return _mode; }

	protected:
		explicit WebResponseImpl(WebResponseMode mode) noexcept : _mode(mode) {}

		WebResponseMode _mode;
		Containers::Array<std::uint8_t> _body;
	};

	/**
		A request: one URL, a method, headers, an optional body and the response of its last run. Used
		by one thread at a time (the caller, or the worker thread during an asynchronous transfer);
		the state and the byte counters may be read from any thread.
	*/
	class WebRequestImpl : public WebRefCounted
	{
	public:
		/** Bodies larger than this, in memory or in a download file, fail unless SetMaxBodySize() says otherwise. */
		static constexpr std::int64_t DefaultMaxBodySize = std::int64_t{256} << 20;
		/** Redirects followed at most in one run; one more fails the transfer (libcurl's own default is no limit). */
		static constexpr long MaxRedirects = 10;

		~WebRequestImpl() override;

		/** Runs the request on the calling thread. The state field is not changed. */
		virtual WebRequestResult Execute() = 0;
		/** Prepares and starts the request on its asynchronous session's worker; false when it could not start. */
		[[nodiscard]] virtual bool ExecuteAsync() = 0;
		/** The response of the last run; null when none exists (never ran, or the transfer failed). */
		virtual WebResponseImplPtr GetResponse() const = 0;
		/** The challenge of an asynchronous request that finished Unauthorized; may be null. */
		virtual WebAuthChallengePtr GetAuthChallenge() const = 0;
		virtual std::int64_t GetBytesSent() const = 0;
		/** The body size. */
		virtual std::int64_t GetBytesToSend() const = 0;
		virtual std::int64_t GetBytesReceived() const = 0;
		/** The response's content length; -1 without a response. */
		virtual std::int64_t GetBytesToReceive() const = 0;
		/** The transfer library's handle of the request. */
		virtual void* GetNativeHandle() const = 0;
		/** Stops an asynchronous request and enters Cancelled. */
		virtual void Cancel() = 0;

		/** Stores a copy of the method; empty means POST with a body and GET without. */
		void SetMethod(Containers::StringView method);
		/** Sets (inserts or replaces) one request header. */
		void SetHeader(Containers::StringView name, Containers::StringView value);
		/**
			The body: a memory stream over a copy of the text becomes the body stream; the body size is
			the text's size and "Content-Type" is set to `contentType`.
		*/
		void SetData(Containers::StringView data, Containers::StringView contentType);
		/**
			Installs a body stream, replacing the previous one. `size` is the number of bytes to send
			from the stream's start; a negative size means the stream's own size. A stream that reports
			itself invalid logs "Cannot attach invalid stream" at the Assert level and changes nothing;
			a null stream leaves no body. Returns false when nothing was installed.
		*/
		[[nodiscard]] bool SetData(std::unique_ptr<Stream> stream, Containers::StringView contentType, std::int64_t size);
		/** Where the next run puts the body. Streamed needs an asynchronous session. */
		void SetResponseMode(WebResponseMode mode);
		WebResponseMode GetResponseMode() const noexcept { return _mode; }
		/**
			The largest body kept in Memory mode or written in File mode (decompressed bytes, as kept); a
			larger one fails the transfer with a clear message and leaves no file behind.
		*/
		void SetMaxBodySize(std::int64_t size) noexcept { _maxBodySize = size; }
		std::int64_t GetMaxBodySize() const noexcept { return _maxBodySize; }
		/**
			The longest one run may take as a whole, connecting and every byte included; 0 (the default)
			sets none, leaving only the connect time-out and the low-speed limit.
		*/
		void SetTimeout(std::int32_t milliseconds) noexcept { _timeoutMs = milliseconds; }
		std::int32_t GetTimeout() const noexcept { return _timeoutMs; }

		Containers::StringView GetMethod() const noexcept { return _method; }
		const WebHeaderMap& GetHeaders() const noexcept { return _headers; }
		WebRequestState GetState() const noexcept { return _state.load(std::memory_order_acquire); }
		std::int32_t GetTag() const noexcept { return _tag; }
		bool IsAsync() const noexcept { return _isAsync; }

	protected:
		WebRequestImpl(WebSessionImpl& session, bool isAsync, WebRequestCallback&& callback, std::int32_t tag);

		WebResponseMode _mode = WebResponseMode::Memory;
		Containers::String _method;
		WebHeaderMap _headers;
		std::int64_t _bodySize = 0;
		std::unique_ptr<Stream> _bodyStream;
		WebSessionImplPtr _session;
		bool _isAsync;
		WebRequestCallback _callback;
		std::int32_t _tag;
		std::atomic<WebRequestState> _state{WebRequestState::Idle};
		std::atomic<std::int64_t> _bytesReceived{0};
		std::int64_t _maxBodySize = DefaultMaxBodySize;
		std::int32_t _timeoutMs = 0;
	};

	/** A response as callers hold it; may be empty. */
	class WebResponse
	{
	public:
		WebResponse() noexcept = default;
		explicit WebResponse(WebResponseImplPtr impl) noexcept : _impl(std::move(impl)) {}

		explicit operator bool() const noexcept { return bool(_impl); }
		WebResponseImpl* GetImpl() const noexcept { return _impl.get(); }

		/** A copy of the body in Memory mode; empty in the other modes. */
		Containers::String AsString() const;
		/** The last value received for the name, without regard to letter case; empty when absent. */
		Containers::String GetHeader(Containers::StringView name) const;
		Containers::Array<Containers::String> GetHeaderValues(Containers::StringView name) const;
		/** A stream over the body, owned by the response. */
		Stream* GetStream();
		std::int32_t GetResponseCode() const;
		Containers::String GetStatusText() const;
		Containers::String GetMimeType() const;
		Containers::String GetContentType() const;
		std::int64_t GetContentLength() const;
		Containers::String GetEffectiveUrl() const;
		Containers::String GetSuggestedFileName() const;
		Containers::String GetFilePath() const;

	private:
		WebResponseImplPtr _impl;
	};

	/** What synchronous and asynchronous requests share; may be empty. */
	class WebRequestBase
	{
	public:
		using Result = WebRequestResult;

		explicit operator bool() const noexcept { return bool(_impl); }
		WebRequestImpl* GetImpl() const noexcept { return _impl.get(); }

		/** Stores a copy of the method. */
		void SetMethod(Containers::StringView method);
		/** Sets (inserts or replaces) one request header. */
		void SetHeader(Containers::StringView name, Containers::StringView value);
		/** Sets the body text and its content type. */
		void SetData(Containers::StringView data, Containers::StringView contentType);
		/** Sets a body stream; see WebRequestImpl::SetData. */
		[[nodiscard]] bool SetData(std::unique_ptr<Stream> stream, Containers::StringView contentType, std::int64_t size = -1);
		void SetResponseMode(WebResponseMode mode);
		void SetMaxBodySize(std::int64_t size);
		/** See WebRequestImpl::SetTimeout. */
		void SetTimeout(std::int32_t milliseconds);
		/** The response of the last execution (empty when the transfer failed or the request never ran). */
		WebResponse GetResponse() const;
		WebRequestState GetState() const;
		std::int64_t GetBytesSent() const;
		std::int64_t GetBytesToSend() const;
		std::int64_t GetBytesReceived() const;
		std::int64_t GetBytesToReceive() const;

	protected:
		WebRequestBase() noexcept = default;
		explicit WebRequestBase(WebRequestImplPtr impl) noexcept : _impl(std::move(impl)) {}

		WebRequestImplPtr _impl;
	};

	/** A request of a synchronous session, run on the caller's thread. */
	class WebRequest : public WebRequestBase
	{
	public:
		WebRequest() noexcept = default;
		explicit WebRequest(WebRequestImplPtr impl) noexcept : WebRequestBase(std::move(impl)) {}

		/** Runs the request; on an empty request the result is Failed with "Invalid session object". */
		Result Execute();
	};

	/** A request of an asynchronous session, run by the session's worker thread. */
	class WebRequestAsync : public WebRequestBase
	{
	public:
		WebRequestAsync() noexcept = default;
		explicit WebRequestAsync(WebRequestImplPtr impl) noexcept : WebRequestBase(std::move(impl)) {}

		/** Prepares and starts the request; false when the preparation failed (a Failed event was raised). */
		[[nodiscard]] bool ExecuteAsync();
		/** Stops the request and raises Cancelled. */
		void Cancel();
		/** Set after an Unauthorized event; answer it with Authenticate(). */
		WebAuthChallengePtr GetAuthChallenge() const;
	};
}
