/*
 * Keeps the service endpoint in a process-wide string behind a mutex and uses it for one blocking
 * request per Run(). Run() copies the endpoint, builds the address, executes the request and lets
 * IsNewer() decide whether the answer is returned; the other outcomes give an empty text. An
 * endpoint set later affects only later runs.
 */
#include "Zelk2/UpdateCheck.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Web/WebRequest.h"
#include "Shared/IO/Web/WebSession.h"
#include "Vorn/Base/PackedVersion.h"
#include "Vorn/Base/Version.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"

#include <mutex>

#ifndef ZELK2_UPDATE_ENDPOINT
#define ZELK2_UPDATE_ENDPOINT ""
#endif

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2
{
	namespace
	{
		// Created on first use, like the endpoint below, so neither depends on the order in which
		// static objects of different source files are initialized.
		std::mutex& endpointLock()
		{
			static std::mutex lock;
			return lock;
		}

		String& endpointValue()
		{
			static String endpoint(ZELK2_UPDATE_ENDPOINT);
			return endpoint;
		}
	}

	void UpdateCheck::SetEndpoint(StringView endpoint)
	{
		std::lock_guard<std::mutex> guard(endpointLock());
		endpointValue() = String(endpoint);
	}

	String UpdateCheck::GetEndpoint()
	{
		std::lock_guard<std::mutex> guard(endpointLock());
		return endpointValue();
	}

	String UpdateCheck::GetRequestUrl(StringView endpoint, StringView deviceDescription)
	{
		// The description is URL-safe Base64 already, so it goes into the query as it is.
		StringView base = endpoint;
		// ServicePath brings its own leading slash, so "host/" and "host//" both end up as
		// "host/downloads/...".
		while (base.hasSuffix('/')) {
			base = base.exceptSuffix(1);
		}
		return String::concatenate(base, ServicePath, "?v=", StringView(Vorn::ProgramVersion), "&d=", deviceDescription);
	}

	bool UpdateCheck::IsNewer(StringView answer) noexcept
	{
		return Vorn::ParseVersion(answer) > Vorn::ParseVersion(Vorn::ProgramVersion);
	}

	String UpdateCheck::Run()
	{
		const String endpoint = GetEndpoint();
		if (endpoint.empty()) {
			LOGI("Update check is disabled: no update service is configured");
			return {};
		}

		const String url = GetRequestUrl(endpoint, PreferencesCache::GetDeviceDescription());
		Haxel::IO::WebSession session = Haxel::IO::WebSession::GetDefault();
		if (!session) {
			return {};
		}
		Haxel::IO::WebRequest request = session.CreateRequest(url);
		// Set before Execute(), which returns only with the finished result, so that the limit
		// applies to this transfer.
		request.SetMaxBodySize(MaxAnswerSize);
		const Haxel::IO::WebRequestResult result = request.Execute();
		if (result.State == Haxel::IO::WebRequestState::Failed || result.State == Haxel::IO::WebRequestState::Unauthorized) {
			LOGW("Failed to check for updates: {}", result.Message);
			return {};
		}

		const Haxel::IO::WebResponse response = request.GetResponse();
		String answer = (response ? response.AsString() : String());
		if (!IsNewer(answer)) {
			return {};
		}
		return answer;
	}
}
