#pragma once

// Web sessions create requests (WebRequest.h) and own what they share: default request headers
// (a "User-Agent" of "Haxel::IO::WebRequest" from the start), the proxy setting and the folder for
// downloads. A synchronous session (WebSession) runs each request on the caller's thread. An
// asynchronous session (WebSessionAsync) runs all of its transfers on one worker thread, which
// exists only while there is work, and reports through each request's callback:
//
// - on the caller's thread: InProgress when a request starts, Cancelled, and Failed when the
//   preparation failed;
// - on the worker thread: Completed, Failed and Unauthorized at the end of a transfer, and the
//   chunks of Streamed responses.
//
// The process-wide transfer library set-up and the cache of DNS answers and TLS sessions shared by
// every request are made by the first session. WebSession::GetDefault() is available to everyone.

#include "Shared/IO/Web/WebRequest.h"

#include <cstdint>
#include <mutex>

namespace Haxel::IO
{
	class WebSession;
	class WebSessionAsync;

	/** How requests find a proxy. Stored as 32 bits. */
	enum class WebProxyMode : std::int32_t
	{
		/** The session's proxy URL. */
		Custom = 0,
		/** No proxy at all; the environment is ignored. */
		Disabled = 1,
		/** The transfer library's own choice from the environment. */
		System = 2,
	};

	/** A proxy mode and, for Custom, the proxy's URL. */
	struct WebProxySettings
	{
		WebProxyMode Mode = WebProxyMode::System;
		Containers::String Url;
	};

	/**
		What both kinds of session share. The settings are guarded by a lock, so one session may be used
		from several threads; a request takes a copy of them when it is created.
	*/
	class WebSessionImpl : public WebRefCounted
	{
	public:
		~WebSessionImpl() override;

		/** A new request of a synchronous session; an asynchronous one logs and returns null. */
		virtual WebRequestImplPtr CreateRequest(WebSession& session, Containers::StringView url) = 0;
		/** A new request of an asynchronous session; a synchronous one logs and returns null. */
		virtual WebRequestImplPtr CreateRequestAsync(WebSessionAsync& session, Containers::StringView url, WebRequestCallback&& callback, std::int32_t tag) = 0;
		/** Stores the mode and a copy of the URL for requests created afterwards. */
		[[nodiscard]] virtual bool SetProxy(const WebProxySettings& proxy) = 0;
		/** Null for synchronous sessions, the transfer library's multi handle for asynchronous ones. */
		virtual void* GetNativeHandle() = 0;

		/** Sets a header every new request starts with; an empty value removes it. */
		void SetDefaultHeader(Containers::StringView name, Containers::StringView value);
		WebHeaderMap GetDefaultHeaders() const;
		/** Where File-mode downloads go; empty means the temporary folder. */
		void SetDownloadFolder(Containers::StringView path);
		Containers::String GetDownloadFolder() const;
		WebProxySettings GetProxy() const;

	protected:
		WebSessionImpl();

		void StoreProxy(const WebProxySettings& proxy);

	private:
		mutable std::mutex _settingsLock;
		WebHeaderMap _defaultHeaders;
		Containers::String _downloadFolder;
		WebProxyMode _proxyMode = WebProxyMode::System;
		Containers::String _proxyUrl;
	};

	/** A synchronous session as callers hold it; may be empty. */
	class WebSession
	{
	public:
		WebSession() noexcept = default;
		explicit WebSession(WebSessionImplPtr impl) noexcept : _impl(std::move(impl)) {}

		/** The shared synchronous session, created on first use (thread-safe) and released at exit. */
		static WebSession GetDefault();

		explicit operator bool() const noexcept { return bool(_impl); }
		WebSessionImpl* GetImpl() const noexcept { return _impl.get(); }

		/** A new request for the URL; empty when the session is empty or of the wrong kind. */
		WebRequest CreateRequest(Containers::StringView url);
		void SetDefaultHeader(Containers::StringView name, Containers::StringView value);
		void SetDownloadFolder(Containers::StringView path);
		[[nodiscard]] bool SetProxy(const WebProxySettings& proxy);

	private:
		WebSessionImplPtr _impl;
	};

	/** An asynchronous session as callers hold it; may be empty. */
	class WebSessionAsync
	{
	public:
		WebSessionAsync() noexcept = default;
		explicit WebSessionAsync(WebSessionImplPtr impl) noexcept : _impl(std::move(impl)) {}

		explicit operator bool() const noexcept { return bool(_impl); }
		WebSessionImpl* GetImpl() const noexcept { return _impl.get(); }

		/**
			A new request for the URL whose events go to `callback` with `tag`; empty when the session is
			empty, of the wrong kind, or its transfer machinery could not be made.
		*/
		WebRequestAsync CreateRequestAsync(Containers::StringView url, WebRequestCallback callback, std::int32_t tag = 0);
		void SetDefaultHeader(Containers::StringView name, Containers::StringView value);
		void SetDownloadFolder(Containers::StringView path);
		[[nodiscard]] bool SetProxy(const WebProxySettings& proxy);

	private:
		WebSessionImplPtr _impl;
	};

	/** Makes sessions over libcurl. Stateless; the default session keeps one for the whole run. */
	class WebSessionFactoryCURL
	{
	public:
		WebSession CreateSession();
		WebSessionAsync CreateSessionAsync();
	};
}
