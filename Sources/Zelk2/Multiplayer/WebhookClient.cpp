#include "Zelk2/Multiplayer/WebhookClient.h"

#include "Shared/Base/DateTime.h"
#include "Shared/Base/Log.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/UI/InGameConsole.h"

using Haxel::Containers::ArrayView;
using Haxel::Containers::SmallVector;
using Haxel::Containers::SmallVectorImpl;
using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	namespace
	{
		constexpr StringView TrimmedCharacters = " \t\f\v\r\n";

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
	}

	void JsonEscapeString(SmallVectorImpl<char>& buffer, StringView text)
	{
		for (char c : text) {
			switch (c) {
				case '\t': append(buffer, "\\t"); break;
				case '\n': append(buffer, "\\n"); break;
				case '\r': break;
				case '"': append(buffer, "\\\""); break;
				case '\\': append(buffer, "\\\\"); break;
				default:
					if (std::uint8_t(c) < 0x20) {
						appendFormatted(buffer, "\\u{:.4x}", std::uint32_t(std::uint8_t(c)));
					} else {
						buffer.push_back(c);
					}
					break;
			}
		}
	}

	WebhookClient::WebhookClient(NetworkManager* server) : _server(server), _enabledEvents(0)
	{
		Configure();
	}

	WebhookClient::~WebhookClient() = default;

	void WebhookClient::Configure()
	{
		const ServerConfiguration& configuration = _server->GetServerConfiguration();
		_enabledEvents = configuration.WebhookEvents;
		const String stripped = UI::StripFormatting(configuration.ServerName);
		StringView name = StringView(stripped).trimmed(TrimmedCharacters);
		if (name.size() > MaxServerNameLength) {
			std::size_t cut = MaxServerNameLength;
			while (cut > 0 && (std::uint8_t(name[cut]) & 0xC0) == 0x80) {
				cut--;
			}
			name = name.prefix(cut);
		}
		std::lock_guard<std::mutex> lock(_mutex);
		_url = configuration.WebhookUrl;
		_serverName = String(name);
	}

	void WebhookClient::Enqueue(String&& event)
	{
		std::lock_guard<std::mutex> lock(_mutex);
		if (_queue.size() >= MaxQueuedEvents) {
			LOGW("Webhook event queue is full, dropping the oldest event");
			_queue.erase(_queue.begin());
		}
		_queue.push_back(std::move(event));
	}

	SmallVector<String, 0> WebhookClient::CopyQueuedEvents() const
	{
		std::lock_guard<std::mutex> lock(_mutex);
		SmallVector<String, 0> copy;
		copy.append(_queue.begin(), _queue.end());
		return copy;
	}

	String WebhookClient::BuildEmbed(StringView text, std::uint32_t color) const
	{
		return BuildEmbedWithFields(text, {}, color);
	}

	String WebhookClient::BuildServerStatusEmbed(StringView text, const Field (&fields)[2]) const
	{
		return BuildEmbedWithFields(text, ArrayView<const Field>(fields, 2), ServerStatusColor);
	}

	String WebhookClient::BuildEmbedWithFields(StringView text, ArrayView<const Field> fields, std::uint32_t color) const
	{
		String serverName;
		{
			std::lock_guard<std::mutex> lock(_mutex);
			serverName = _serverName;
		}
		SmallVector<char, 512> buffer;
		buffer.push_back('{');
		if (!text.empty()) {
			append(buffer, "\"description\":\"");
			JsonEscapeString(buffer, text);
			append(buffer, "\",");
		}
		if (!fields.empty()) {
			append(buffer, "\"fields\":[");
			for (std::size_t i = 0; i < fields.size(); i++) {
				append(buffer, (i == 0 ? StringView("{\"name\":\"") : StringView(",{\"name\":\"")));
				JsonEscapeString(buffer, fields[i].Name);
				append(buffer, "\",\"value\":\"");
				JsonEscapeString(buffer, fields[i].Value);
				append(buffer, "\",\"inline\":true}");
			}
			append(buffer, "],");
		}
		if (!serverName.empty()) {
			append(buffer, "\"footer\":{\"text\":\"");
			JsonEscapeString(buffer, serverName);
			append(buffer, "\"},");
		}
		const Haxel::DateTime now = Haxel::DateTime::FromUnixMilliseconds(Haxel::DateTime::UnixMillisecondsNow(), 0);
		appendFormatted(buffer, "\"timestamp\":\"{:.4}-{:.2}-{:.2}T{:.2}:{:.2}:{:.2}Z\",\"color\":{}}}", now.year, now.month + 1, now.day, now.hour,
			now.minute, now.second, color);
		return String(StringView(buffer.data(), buffer.size()));
	}

	void WebhookClient::AppendEscapedName(SmallVectorImpl<char>& buffer, StringView name)
	{
		const String stripped = UI::StripFormatting(name);
		for (char c : StringView(stripped).trimmed(TrimmedCharacters)) {
			switch (c) {
				case '\n':
				case '\r':
					break;
				case '*':
				case '\\':
				case '_':
				case '`':
				case '|':
				case '~':
					buffer.push_back('\\');
					buffer.push_back(c);
					break;
				default:
					buffer.push_back(c);
					break;
			}
		}
	}

	void WebhookClient::OnServerStopped()
	{
		if (!IsEventEnabled(WebhookEventType::ServerLifecycle)) {
			return;
		}
		SmallVector<char, 256> text;
		append(text, "\xF0\x9F\x94\xB4\xE2\x80\x83**");
		AppendEscapedName(text, _server->GetServerConfiguration().ServerName);
		append(text, "** has been stopped");
		Enqueue(BuildEmbed(StringView(text.data(), text.size()), 15895426));
	}
}
