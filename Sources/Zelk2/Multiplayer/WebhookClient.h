#pragma once

// A server's reports to a chat service's webhook. The builders of the event objects are whole here;
// the queue's least form only records what is enqueued (at most 100 events, the oldest dropped) and
// posts nothing. The webhook delivery replaces the queue with its thread.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Zelk2/Multiplayer/ProtocolTables.h"

#include <cstdint>
#include <mutex>

namespace Zelk2::Multiplayer
{
	class NetworkManager;

	/** Appends `text` escaped for a JSON string to `buffer`. */
	void JsonEscapeString(Haxel::Containers::SmallVectorImpl<char>& buffer, Haxel::Containers::StringView text);

	class WebhookClient
	{
	public:
		/** The most events waiting; one more drops the oldest. */
		static constexpr std::size_t MaxQueuedEvents = 100;
		/** The colour of every server status object. */
		static constexpr std::uint32_t ServerStatusColor = 15912558;
		/** The longest server name posted, in bytes. */
		static constexpr std::size_t MaxServerNameLength = 80;

		/** One field of a status object. */
		struct Field
		{
			Haxel::Containers::StringView Name;
			Haxel::Containers::StringView Value;
		};

		/** Configures itself from `server`'s configuration. */
		explicit WebhookClient(NetworkManager* server);
		~WebhookClient();

		WebhookClient(const WebhookClient&) = delete;
		WebhookClient& operator=(const WebhookClient&) = delete;

		/** Re-reads the enabled events, the server name and the URL from the configuration. */
		void Configure();
		/** Whether `event` is to be posted; callers ask before they build anything. */
		bool IsEventEnabled(WebhookEventType event) const noexcept
		{
			return (_enabledEvents & std::uint32_t(event)) != 0;
		}
		/** Queues one event object. Any thread. */
		void Enqueue(Haxel::Containers::String&& event);

		/** The event object of `text` (no description when empty) and `color`, with the footer and the current time. */
		Haxel::Containers::String BuildEmbed(Haxel::Containers::StringView text, std::uint32_t color) const;
		/** As BuildEmbed(), with two inline fields and ServerStatusColor. */
		Haxel::Containers::String BuildServerStatusEmbed(Haxel::Containers::StringView text, const Field (&fields)[2]) const;
		/** As BuildEmbed(), with any number of inline fields. */
		Haxel::Containers::String BuildEmbedWithFields(Haxel::Containers::StringView text, Haxel::Containers::ArrayView<const Field> fields,
			std::uint32_t color) const;
		/** Appends `name` without inline formatting and line breaks, trimmed, with the chat service's markdown characters escaped. */
		static void AppendEscapedName(Haxel::Containers::SmallVectorImpl<char>& buffer, Haxel::Containers::StringView name);

		/** Posts the server's stop when ServerLifecycle is enabled. */
		void OnServerStopped();

		/** What is queued, oldest first: the least form's record of Enqueue(). */
		Haxel::Containers::SmallVector<Haxel::Containers::String, 0> CopyQueuedEvents() const;

	private:
		NetworkManager* _server;
		std::uint32_t _enabledEvents;
		mutable std::mutex _mutex;
		Haxel::Containers::SmallVector<Haxel::Containers::String, 0> _queue;
		Haxel::Containers::String _url;
		Haxel::Containers::String _serverName;
	};
}
