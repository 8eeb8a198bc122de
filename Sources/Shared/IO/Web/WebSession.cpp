/*
 * Guards the settings that sessions share and forwards calls on the session handles to the
 * implementation behind them. Settings are written and read under one lock, and the getters return
 * copies, so no caller keeps a reference into guarded data. The factory picks the implementation
 * of a handle, and that choice decides which of the two request-creating calls works on it.
 */
#include "Shared/IO/Web/WebSession.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Web/WebCURL.h"

using Haxel::Containers::String;
using Haxel::Containers::StringView;

// The argument is the result for an empty handle: an empty request, false, or nothing in void
// methods.
#define HX_WEB_CHECK(fallback) HX_ASSERT(_impl, fallback, "Cannot be called with an uninitialized object")

namespace Haxel::IO
{
	WebSessionImpl::WebSessionImpl()
	{
		_defaultHeaders.insert_or_assign(String("User-Agent"), String("Haxel::IO::WebRequest"));
	}

	WebSessionImpl::~WebSessionImpl() = default;

	void WebSessionImpl::SetDefaultHeader(StringView name, StringView value)
	{
		std::lock_guard<std::mutex> guard(_settingsLock);
		if (value.empty()) {
			// Looking the name up first makes removing a header that was never set a harmless
			// no-op.
			auto found = _defaultHeaders.find(name);
			if (found != _defaultHeaders.end()) {
				_defaultHeaders.erase(found);
			}
		} else {
			_defaultHeaders.insert_or_assign(String(name), String(value));
		}
	}

	WebHeaderMap WebSessionImpl::GetDefaultHeaders() const
	{
		std::lock_guard<std::mutex> guard(_settingsLock);
		return _defaultHeaders;
	}

	void WebSessionImpl::SetDownloadFolder(StringView path)
	{
		std::lock_guard<std::mutex> guard(_settingsLock);
		_downloadFolder = path;
	}

	String WebSessionImpl::GetDownloadFolder() const
	{
		std::lock_guard<std::mutex> guard(_settingsLock);
		return _downloadFolder;
	}

	WebProxySettings WebSessionImpl::GetProxy() const
	{
		std::lock_guard<std::mutex> guard(_settingsLock);
		// Mode and URL are copied under one lock, so a reader never pairs the mode of one
		// StoreProxy() call with the URL of another.
		return WebProxySettings{_proxyMode, _proxyUrl};
	}

	void WebSessionImpl::StoreProxy(const WebProxySettings& proxy)
	{
		std::lock_guard<std::mutex> guard(_settingsLock);
		_proxyMode = proxy.Mode;
		_proxyUrl = proxy.Url;
	}

	// WebSession

	WebSession WebSession::GetDefault()
	{
		// Concurrent first calls wait for a single initialisation. The returned handles share one
		// implementation, so a default header set through one of them affects new requests made
		// through the others.
		static WebSession session = [] {
			static WebSessionFactoryCURL factory;
			return factory.CreateSession();
		}();
		return session;
	}

	WebRequest WebSession::CreateRequest(StringView url)
	{
		HX_WEB_CHECK({});
		// An implementation of the wrong kind returns null here, which becomes an empty request.
		return WebRequest(_impl->CreateRequest(*this, url));
	}

	void WebSession::SetDefaultHeader(StringView name, StringView value)
	{
		HX_WEB_CHECK();
		_impl->SetDefaultHeader(name, value);
	}

	void WebSession::SetDownloadFolder(StringView path)
	{
		HX_WEB_CHECK();
		_impl->SetDownloadFolder(path);
	}

	bool WebSession::SetProxy(const WebProxySettings& proxy)
	{
		HX_WEB_CHECK(false);
		return _impl->SetProxy(proxy);
	}

	// WebSessionAsync

	WebRequestAsync WebSessionAsync::CreateRequestAsync(StringView url, WebRequestCallback callback, std::int32_t tag)
	{
		HX_WEB_CHECK({});
		return WebRequestAsync(_impl->CreateRequestAsync(*this, url, std::move(callback), tag));
	}

	void WebSessionAsync::SetDefaultHeader(StringView name, StringView value)
	{
		HX_WEB_CHECK();
		_impl->SetDefaultHeader(name, value);
	}

	void WebSessionAsync::SetDownloadFolder(StringView path)
	{
		HX_WEB_CHECK();
		_impl->SetDownloadFolder(path);
	}

	bool WebSessionAsync::SetProxy(const WebProxySettings& proxy)
	{
		HX_WEB_CHECK(false);
		return _impl->SetProxy(proxy);
	}

	// WebSessionFactoryCURL

	WebSession WebSessionFactoryCURL::CreateSession()
	{
		return WebSession(WebSessionImplPtr(new WebSessionCURL()));
	}

	WebSessionAsync WebSessionFactoryCURL::CreateSessionAsync()
	{
		return WebSessionAsync(WebSessionImplPtr(new WebSessionAsyncCURL()));
	}
}
