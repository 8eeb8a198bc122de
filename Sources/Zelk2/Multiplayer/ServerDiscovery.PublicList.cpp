// The public server list service: a server publishes itself and delists itself when it stops, a
// client downloads the list. Requests go through the shared synchronous web session on the
// discovery's own thread, each limited in time and in the size of its answer.

#include "Zelk2/Multiplayer/ServerDiscovery.h"

#include "Shared/Base/Log.h"
#include "Shared/Base/Utf8.h"
#include "Shared/IO/Web/WebRequest.h"
#include "Shared/IO/Web/WebSession.h"
#include "Vorn/Application.h"
#include "Vorn/Base/FrameTimer.h"
#include "Vorn/Base/PackedVersion.h"
#include "Vorn/Base/Version.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/JsonDocument.h"

#include <mutex>
#include <utility>

#ifndef ZELK2_SERVER_LIST_ENDPOINT
#define ZELK2_SERVER_LIST_ENDPOINT ""
#endif

using Haxel::Containers::ArrayView;
using Haxel::Containers::SmallVector;
using Haxel::Containers::SmallVectorImpl;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Zelk2::Resources::JsonDocument;
using Zelk2::Resources::JsonValue;

namespace Zelk2::Multiplayer
{
	namespace
	{
		constexpr StringView ServicePath = "/zelk2/servers";
		/** A frame longer than this reports the load as -1. */
		constexpr float MaxReportedLoadSeconds = 0.4f;

		std::mutex& endpointLock()
		{
			static std::mutex lock;
			return lock;
		}

		String& endpointValue()
		{
			static String endpoint(ZELK2_SERVER_LIST_ENDPOINT);
			return endpoint;
		}

		/** The service's address followed by `path`; empty while no service is set. */
		String serviceUrl(StringView path)
		{
			const String endpoint = ServerDiscovery::GetPublicListEndpoint();
			if (endpoint.empty()) {
				return {};
			}
			StringView base = endpoint;
			while (base.hasSuffix('/')) {
				base = base.exceptSuffix(1);
			}
			return String::concatenate(base, path);
		}

		/** Where a server is published and delisted: nowhere (empty) for a server without a name, or while no service is set. */
		String listingUrl(const ServerConfiguration& configuration)
		{
			if (configuration.ServerName.empty()) {
				return {};
			}
			return serviceUrl(ServicePath);
		}

		/**
			POSTs `body` to the list service at `url` and reads the reply into `reply`; false, logged as a
			failure to `action` ("publish", "delist") the server, when the request or the reply's reading fails.
		*/
		bool postToList(const String& url, StringView body, StringView action, PublicListReply& reply)
		{
			Haxel::IO::WebSession session = Haxel::IO::WebSession::GetDefault();
			Haxel::IO::WebRequest request = session.CreateRequest(url);
			request.SetMethod("POST");
			request.SetData(body, "application/json");
			request.SetTimeout(ServerDiscovery::RequestTimeoutMs);
			request.SetMaxBodySize(ServerDiscovery::MaxReplySize);
			const Haxel::IO::WebRequestResult result = request.Execute();
			if (result.State != Haxel::IO::WebRequestState::Completed) {
				LOGE("Failed to {} the server: {}", action, result.Message);
				return false;
			}
			reply = ServerDiscovery::ParsePublicListReply(request.GetResponse().AsString());
			if (!reply.Parsed) {
				LOGE("Failed to {} the server: Response cannot be parsed: {}", action, reply.Error);
				return false;
			}
			return true;
		}

		void append(SmallVectorImpl<char>& buffer, StringView text)
		{
			buffer.append(text.begin(), text.end());
		}

		template<class... Args>
		void appendFormatted(SmallVectorImpl<char>& buffer, const char* format, const Args&... args)
		{
			const String text = Haxel::format(format, args...);
			append(buffer, text);
		}

		/** The list's escaping of names: backslash, double quote and form feed; nothing else. */
		void appendEscaped(SmallVectorImpl<char>& buffer, StringView text, bool formFeed)
		{
			for (char c : text) {
				if (c == '\\' || c == '"') {
					buffer.push_back('\\');
					buffer.push_back(c);
				} else if (c == '\f' && formFeed) {
					append(buffer, "\\f");
				} else {
					buffer.push_back(c);
				}
			}
		}

		/** The endpoints of "e": the overrides that can be split, else the local endpoints, until the body passes the limit. */
		void appendEndpoints(SmallVectorImpl<char>& body, const PublicServerInfo& info)
		{
			bool first = true;
			if (!info.AddressOverrides.empty()) {
				for (const String& entry : info.AddressOverrides) {
					StringView host;
					std::uint16_t port = 0;
					if (!NetworkManagerBase::TryParseAddressAndPort(entry, host, port)) {
						continue;
					}
					if (body.size() > ServerDiscovery::EndpointBodyLimit) {
						break;
					}
					if (!first) {
						body.push_back('|');
					}
					first = false;
					const bool isIpv6 = host.contains(':');
					if (isIpv6) {
						body.push_back('[');
					}
					appendEscaped(body, host, false);
					if (isIpv6) {
						body.push_back(']');
					}
					appendFormatted(body, ":{}", port != 0 ? port : info.GamePort);
				}
				return;
			}
			for (const String& endpoint : info.LocalEndpoints) {
				if (!first) {
					body.push_back('|');
				}
				first = false;
				append(body, endpoint);
				if (body.size() > ServerDiscovery::EndpointBodyLimit) {
					break;
				}
			}
		}

		void writeBody(SmallVectorImpl<char>& body, const PublicServerInfo& info, StringView name, StringView level, bool delist)
		{
			body.clear();
			append(body, "{\"n\":\"");
			appendEscaped(body, name, true);
			append(body, "\",\"u\":\"");
			append(body, info.Id);
			if (delist) {
				append(body, "\",\"e\":null,\"v\":\"");
				append(body, info.Version);
				append(body, "\",\"d\":\"");
				append(body, info.DeviceDescription);
				append(body, "\"}");
				return;
			}
			append(body, "\",\"e\":\"");
			appendEndpoints(body, info);
			append(body, "\",\"v\":\"");
			append(body, info.Version);
			append(body, "\",\"vmin\":\"");
			append(body, info.Version);
			append(body, "\",\"vmax\":\"");
			append(body, info.Version);
			append(body, "\",\"d\":\"");
			append(body, info.DeviceDescription);
			appendFormatted(body, "\",\"p\":{},\"m\":{},\"s\":{},\"l\":{},\"g\":{},\"h\":{},\"f\":\"", info.PlayerCount, info.MaxPlayerCount, info.StartUnixTimestamp,
				info.Load, info.GameMode, info.Flags);
			appendEscaped(body, level, true);
			body.push_back('"');
			if (info.WsPort != 0) {
				appendFormatted(body, ",\"w\":{},\"wss\":{}", info.WsPort, info.IsWss ? "true" : "false");
			}
			body.push_back('}');
		}

		/** A number of an entry by the configuration's rules, within [0, max]; 0 otherwise. */
		std::uint64_t readCount(const JsonValue& entry, StringView key, std::int64_t max)
		{
			std::int64_t value;
			return (Resources::ToInteger(entry.Find(key), value) && value >= 0 && value <= max ? std::uint64_t(value) : 0);
		}

		/** A non-empty text member, or an empty view. */
		StringView readText(const JsonValue& entry, StringView key)
		{
			const JsonValue* value = entry.Find(key);
			return (value != nullptr && value->GetType() == JsonValue::Type::String ? value->GetString() : StringView());
		}

		/** The reply's "r" as an integer; -1 when missing or not a number. */
		std::int64_t readResult(const JsonValue& root)
		{
			std::int64_t value;
			return (Resources::ToInteger(root.Find("r"), value) ? value : -1);
		}
	}

	void ServerDiscovery::SetPublicListEndpoint(StringView endpoint)
	{
		std::lock_guard<std::mutex> guard(endpointLock());
		endpointValue() = String(endpoint);
	}

	String ServerDiscovery::GetPublicListEndpoint()
	{
		std::lock_guard<std::mutex> guard(endpointLock());
		return endpointValue();
	}

	std::int32_t ServerDiscovery::GetServerLoad(float frameSeconds) noexcept
	{
		return (frameSeconds > MaxReportedLoadSeconds ? -1 : std::int32_t(frameSeconds * 1000.0f));
	}

	String ServerDiscovery::GetPublicServerListPath(StringView deviceDescription)
	{
		// The description is URL-safe Base64 already, so it goes into the query as it is.
		return String::concatenate(ServicePath, "?fetch&v=2&d=", deviceDescription);
	}

	String ServerDiscovery::BuildPublicListBody(const PublicServerInfo& info, bool delist)
	{
		// Only a name or level of about two kilobytes comes near the limit: they are cut, the level
		// first, at a character, by what the body is over.
		StringView name = info.Name;
		StringView level = info.LevelName;
		SmallVector<char, MaxPublishBodySize> body;
		writeBody(body, info, name, level, delist);
		while (body.size() > MaxPublishBodySize && (!name.empty() || (!level.empty() && !delist))) {
			const std::size_t excess = body.size() - MaxPublishBodySize;
			if (!level.empty() && !delist) {
				level = level.prefix(Haxel::Utf8::CutPosition(level.data(), level.size(), level.size() > excess ? level.size() - excess : 0));
			} else {
				name = name.prefix(Haxel::Utf8::CutPosition(name.data(), name.size(), name.size() > excess ? name.size() - excess : 0));
			}
			writeBody(body, info, name, level, delist);
		}
		return String(StringView(body.data(), body.size()));
	}

	PublicListReply ServerDiscovery::ParsePublicListReply(StringView body)
	{
		PublicListReply reply;
		JsonDocument document;
		if (!document.Parse(body, &reply.Error)) {
			return reply;
		}
		reply.Parsed = true;
		// A top-level value that is no object has no keys: a rejection with -1.
		const JsonValue& root = document.GetRoot();
		reply.Result = readResult(root);
		const JsonValue* endpoint = root.Find("e");
		reply.HasEndpoint = (endpoint != nullptr && endpoint->GetType() == JsonValue::Type::String);
		return reply;
	}

	std::int64_t ServerDiscovery::ParsePublicServerList(StringView body, SmallVectorImpl<ServerDescription>& found, String& error)
	{
		JsonDocument document;
		if (!document.Parse(body, &error)) {
			return -1;
		}
		const JsonValue* list = document.GetRoot().Find("s");
		if (list == nullptr || (list->GetType() != JsonValue::Type::Array && list->GetType() != JsonValue::Type::Object)) {
			return 0;
		}
		for (std::size_t i = 0; i < list->size(); i++) {
			const JsonValue& entry = *list->At(i);
			const StringView name = readText(entry, "n");
			const StringView id = readText(entry, "u");
			// "|" alone names no endpoint, as an empty text does.
			String endpoints = ReachableEndpointsFirst(readText(entry, "e"));
			if (name.empty() || id.empty() || endpoints.empty()) {
				continue;
			}
			ServerDescription& description = found.emplace_back();
			description.Name = String(name);
			description.IsReachable = HasReachableEndpoint(endpoints);
			description.EndpointString = std::move(endpoints);
			description.CurrentPlayerCount = std::uint32_t(readCount(entry, "c", UINT32_MAX));
			description.MaxPlayerCount = std::uint32_t(readCount(entry, "m", UINT32_MAX));
			description.Version = String(readText(entry, "v"));
			const StringView first = readText(entry, "vmin");
			const StringView last = readText(entry, "vmax");
			if (!first.empty() && !last.empty()) {
				description.CompatibleVersionFirst = Vorn::ParseVersion(first);
				description.CompatibleVersionLast = Vorn::ParseVersion(last);
			}
			description.Flags = std::uint32_t(readCount(entry, "h", UINT32_MAX));
			description.WsPort = std::uint16_t(readCount(entry, "w", UINT16_MAX));
			description.IsWss = (readCount(entry, "wss", 1) != 0);
		}
		return std::int64_t(list->size());
	}

	void ServerDiscovery::PublishToPublicServerList(NetworkManager* server)
	{
		_published = false;
		// The discovery thread reads one whole record, which a refresh meanwhile replaces rather than changes.
		const std::shared_ptr<const ServerConfiguration> snapshot = server->GetServerConfigurationSnapshot();
		const ServerConfiguration& configuration = *snapshot;
		const String url = listingUrl(configuration);
		if (url.empty()) {
			return;
		}

		const Haxel::Containers::Array<String> localEndpoints = server->GetServerEndpoints();
		const String id = NetworkManager::FormatUniquePlayerId(configuration.UniqueServerID);
		const String deviceDescription = PreferencesCache::GetDeviceDescription();
		const String levelName = GetLevelName();
		float frameSeconds = 0.0f;
		if (const Vorn::FrameTimer* timer = Vorn::GetApplication().GetFrameTimer()) {
			frameSeconds = timer->GetLastFrameDuration();
		}
		PublicServerInfo info;
		info.Name = configuration.ServerName;
		info.Id = id;
		info.AddressOverrides = ArrayView<const String>(configuration.ServerAddressOverrides.data(), configuration.ServerAddressOverrides.size());
		info.LocalEndpoints = ArrayView<const String>(localEndpoints.data(), localEndpoints.size());
		info.GamePort = server->GetBoundPort();
		info.Version = Vorn::ProgramVersion;
		info.DeviceDescription = deviceDescription;
		info.PlayerCount = server->GetPeerCount();
		info.MaxPlayerCount = configuration.MaxPlayerCount;
		info.StartUnixTimestamp = configuration.StartUnixTimestamp;
		info.Load = GetServerLoad(frameSeconds);
		info.GameMode = std::uint32_t(configuration.GameMode);
		info.Flags = (configuration.ServerPassword.empty() ? 0 : 1) | (configuration.WhitelistedUniquePlayerIDs.empty() ? 0 : 2) |
					 (configuration.ReforgedGameplay ? 4 : 0);
		info.LevelName = levelName;
		info.WsPort = configuration.WsPort;
		info.IsWss = server->IsWebSocketSecure();

		PublicListReply reply;
		if (!postToList(url, BuildPublicListBody(info, false), "publish", reply)) {
			return;
		}
		if (reply.Result == 0 && reply.HasEndpoint) {
			_published = true;
		} else {
			LOGE("Failed to publish the server: Request rejected ({})", reply.Result);
		}
	}

	void ServerDiscovery::DelistFromPublicServerList(NetworkManager* server)
	{
		if (!_published) {
			return;
		}
		_published = false;
		// The discovery thread reads one whole record, which a refresh meanwhile replaces rather than changes.
		const std::shared_ptr<const ServerConfiguration> snapshot = server->GetServerConfigurationSnapshot();
		const ServerConfiguration& configuration = *snapshot;
		const String url = listingUrl(configuration);
		if (url.empty()) {
			return;
		}
		const String id = NetworkManager::FormatUniquePlayerId(configuration.UniqueServerID);
		const String deviceDescription = PreferencesCache::GetDeviceDescription();
		PublicServerInfo info;
		info.Name = configuration.ServerName;
		info.Id = id;
		info.Version = Vorn::ProgramVersion;
		info.DeviceDescription = deviceDescription;

		PublicListReply reply;
		if (postToList(url, BuildPublicListBody(info, true), "delist", reply) && reply.Result != 0) {
			LOGE("Failed to delist the server: Request rejected ({})", reply.Result);
		}
	}

	void ServerDiscovery::DownloadPublicServerList(IServerObserver* observer)
	{
		const String url = serviceUrl(GetPublicServerListPath(PreferencesCache::GetDeviceDescription()));
		if (url.empty()) {
			return;
		}
		Haxel::IO::WebSession session = Haxel::IO::WebSession::GetDefault();
		Haxel::IO::WebRequest request = session.CreateRequest(url);
		request.SetTimeout(RequestTimeoutMs);
		request.SetMaxBodySize(MaxListSize);
		const Haxel::IO::WebRequestResult result = request.Execute();
		if (result.State != Haxel::IO::WebRequestState::Completed) {
			LOGE("Failed to download public server list: {}", result.Message);
			return;
		}
		const String body = request.GetResponse().AsString();
		SmallVector<ServerDescription, 0> found;
		String error;
		const std::int64_t count = ParsePublicServerList(body, found, error);
		if (count < 0) {
			LOGE("Failed to parse public server list: {}", error);
			return;
		}
		LOGI("Downloaded public server list with {} entries ({} bytes)", count, body.size());
		for (ServerDescription& description : found) {
			observer->OnServerFound(std::move(description));
		}
	}
}
