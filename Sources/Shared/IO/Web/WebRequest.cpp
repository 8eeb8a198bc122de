/*
 * Holds the request settings that do not depend on the transfer library, and the thin public
 * handles over the counted implementation objects. A caller's setter goes from WebRequestBase to
 * WebRequestImpl, which stores the value for the next run; running, cancelling and progress go on
 * to virtual operations of a derived class. Results come back through WebResponse, which forwards
 * in the same way. Each forwarding method first checks that its handle holds an object, and names
 * the value to return when it does not. Method, headers, body and response mode have to be set
 * before the run they are meant for.
 */
#include "Shared/IO/Web/WebRequest.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/MemoryStream.h"
#include "Shared/IO/Web/WebSession.h"

using Haxel::Containers::Array;
using Haxel::Containers::String;
using Haxel::Containers::StringView;

// The argument is the value the calling method returns on an empty handle; void methods leave it
// blank. It relies on a member named _impl, so it works only inside the handle classes.
#define HX_WEB_CHECK(fallback) HX_ASSERT(_impl, fallback, "Cannot be called with an uninitialized object")

namespace Haxel::IO
{
	// WebRequestImpl: what every request implementation shares.

	WebRequestImpl::WebRequestImpl(WebSessionImpl& session, bool isAsync, WebRequestCallback&& callback, std::int32_t tag)
		: _headers(session.GetDefaultHeaders()), _session(&session), _isAsync(isAsync), _callback(std::move(callback)), _tag(tag)
	{
	}

	// Defined here and not in the header because releasing the session reference needs the
	// complete WebSessionImpl type, which the header only forward-declares.
	WebRequestImpl::~WebRequestImpl() = default;

	void WebRequestImpl::SetMethod(StringView method)
	{
		_method = method;
	}

	void WebRequestImpl::SetHeader(StringView name, StringView value)
	{
		// The map starts from the session's default headers, so a name set here replaces the
		// default of the same spelling. Names compare byte-wise: "Accept" and "accept" are two
		// entries.
		_headers.insert_or_assign(String(name), String(value));
	}

	void WebRequestImpl::SetData(StringView data, StringView contentType)
	{
		auto stream = std::make_unique<MemoryStream>(std::int64_t(data.size()));
		// An empty text still installs a stream; there is just nothing to write into it.
		if (!data.empty()) {
			stream->Write(data.data(), std::int64_t(data.size()));
		}
		// Writing left the position at the end, and the body is to be read from its start.
		stream->Seek(0, SeekOrigin::Begin);
		// The size has to be taken before the next line moves the stream away.
		_bodySize = stream->GetSize();
		_bodyStream = std::move(stream);
		SetHeader("Content-Type", contentType);
	}

	// Takes ownership at once: the stream arrives by value, so one that is refused is destroyed on
	// return. Both checks come before any member is changed, so a refusal leaves the earlier body
	// and its size in place.
	bool WebRequestImpl::SetData(std::unique_ptr<Stream> stream, StringView contentType, std::int64_t size)
	{
		if (stream == nullptr) {
			_bodyStream = nullptr;
			_bodySize = 0;
			return false;
		}
		HX_ASSERT(stream->IsValid(), false, "Cannot attach invalid stream");
		// An explicit size is taken as given, zero included, and is not compared with the stream.
		// For a stream of 100 bytes, -1 stores 100 and 10 stores 10.
		const std::int64_t streamSize = (size >= 0 ? size : stream->GetSize());
		// The total must be known up front, so a stream that reports a negative size is accepted
		// only with an explicit one.
		HX_ASSERT(streamSize >= 0, false, "Cannot attach a stream of unknown size");
		stream->Seek(0, SeekOrigin::Begin);
		_bodyStream = std::move(stream);
		_bodySize = streamSize;
		SetHeader("Content-Type", contentType);
		return true;
	}

	void WebRequestImpl::SetResponseMode(WebResponseMode mode)
	{
		// The blank middle argument is the return value of a void method. A refused mode leaves
		// the previous one active.
		HX_ASSERT(mode != WebResponseMode::Streamed || _isAsync, , "Streamed responses need an asynchronous session");
		_mode = mode;
	}

	// WebResponse

	String WebResponse::AsString() const
	{
		HX_WEB_CHECK({});
		auto body = _impl->GetBody();
		// The length is passed explicitly, so a body with zero bytes inside is copied whole. The
		// bytes are not converted from any character set.
		return String(reinterpret_cast<const char*>(body.data()), body.size());
	}

	String WebResponse::GetHeader(StringView name) const
	{
		HX_WEB_CHECK({});
		return _impl->GetHeader(name);
	}

	Array<String> WebResponse::GetHeaderValues(StringView name) const
	{
		HX_WEB_CHECK({});
		return _impl->GetHeaderValues(name);
	}

	// The pointer stays owned by the response object, so the caller must not delete it and must
	// keep a handle while using it.
	Stream* WebResponse::GetStream()
	{
		HX_WEB_CHECK(nullptr);
		return _impl->GetStream();
	}

	std::int32_t WebResponse::GetResponseCode() const
	{
		HX_WEB_CHECK(0);
		return _impl->GetResponseCode();
	}

	String WebResponse::GetStatusText() const
	{
		HX_WEB_CHECK({});
		return _impl->GetStatusText();
	}

	String WebResponse::GetMimeType() const
	{
		HX_WEB_CHECK({});
		return _impl->GetMimeType();
	}

	String WebResponse::GetContentType() const
	{
		HX_WEB_CHECK({});
		return _impl->GetContentType();
	}

	std::int64_t WebResponse::GetContentLength() const
	{
		// An empty handle reports -1, the same value as a response whose length was not announced,
		// since 0 would mean a known empty body.
		HX_WEB_CHECK(-1);
		return _impl->GetContentLength();
	}

	String WebResponse::GetEffectiveUrl() const
	{
		HX_WEB_CHECK({});
		return _impl->GetEffectiveUrl();
	}

	String WebResponse::GetSuggestedFileName() const
	{
		HX_WEB_CHECK({});
		return _impl->GetSuggestedFileName();
	}

	String WebResponse::GetFilePath() const
	{
		HX_WEB_CHECK({});
		return _impl->GetFilePath();
	}

	// WebRequestBase, WebRequest, WebRequestAsync

	void WebRequestBase::SetMethod(StringView method)
	{
		HX_WEB_CHECK();
		_impl->SetMethod(method);
	}

	void WebRequestBase::SetHeader(StringView name, StringView value)
	{
		HX_WEB_CHECK();
		_impl->SetHeader(name, value);
	}

	void WebRequestBase::SetData(StringView data, StringView contentType)
	{
		HX_WEB_CHECK();
		_impl->SetData(data, contentType);
	}

	bool WebRequestBase::SetData(std::unique_ptr<Stream> stream, StringView contentType, std::int64_t size)
	{
		HX_WEB_CHECK(false);
		// The stream can only be moved on; when the handle is empty it is destroyed with the
		// parameter instead.
		return _impl->SetData(std::move(stream), contentType, size);
	}

	void WebRequestBase::SetResponseMode(WebResponseMode mode)
	{
		HX_WEB_CHECK();
		_impl->SetResponseMode(mode);
	}

	void WebRequestBase::SetMaxBodySize(std::int64_t size)
	{
		HX_WEB_CHECK();
		_impl->SetMaxBodySize(size);
	}

	void WebRequestBase::SetTimeout(std::int32_t milliseconds)
	{
		HX_WEB_CHECK();
		_impl->SetTimeout(milliseconds);
	}

	WebResponse WebRequestBase::GetResponse() const
	{
		HX_WEB_CHECK({});
		// The returned handle takes its own reference, so it remains valid after this request is
		// dropped. A null response gives an empty handle, which callers can test as a bool.
		return WebResponse(_impl->GetResponse());
	}

	WebRequestState WebRequestBase::GetState() const
	{
		// An empty handle looks like a request that was never started; test the handle itself to
		// tell the two apart.
		HX_WEB_CHECK(WebRequestState::Idle);
		return _impl->GetState();
	}

	std::int64_t WebRequestBase::GetBytesSent() const
	{
		HX_WEB_CHECK(0);
		return _impl->GetBytesSent();
	}

	std::int64_t WebRequestBase::GetBytesToSend() const
	{
		HX_WEB_CHECK(0);
		return _impl->GetBytesToSend();
	}

	std::int64_t WebRequestBase::GetBytesReceived() const
	{
		HX_WEB_CHECK(0);
		return _impl->GetBytesReceived();
	}

	std::int64_t WebRequestBase::GetBytesToReceive() const
	{
		HX_WEB_CHECK(-1);
		return _impl->GetBytesToReceive();
	}

	WebRequestBase::Result WebRequest::Execute()
	{
		// The inner parentheses keep the comma between the braces from splitting the macro
		// argument in two.
		HX_WEB_CHECK((Result{WebRequestState::Failed, "Invalid session object"}));
		return _impl->Execute();
	}

	bool WebRequestAsync::ExecuteAsync()
	{
		HX_WEB_CHECK(false);
		return _impl->ExecuteAsync();
	}

	void WebRequestAsync::Cancel()
	{
		HX_WEB_CHECK();
		_impl->Cancel();
	}

	WebAuthChallengePtr WebRequestAsync::GetAuthChallenge() const
	{
		// Null can mean an empty handle or a request without a challenge, so check the pointer
		// before answering.
		HX_WEB_CHECK(nullptr);
		return _impl->GetAuthChallenge();
	}
}
