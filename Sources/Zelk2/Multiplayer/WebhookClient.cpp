/*
 * Turns server events such as chat, kills, championship results and shutdown into JSON embeds and
 * posts them in batches to a webhook URL from one background thread. Each event handler checks
 * whether its event is enabled, builds its text and embed on the calling thread and hands the
 * finished string to a bounded queue. RunDelivery() takes batches off that queue and SendBatch()
 * posts them, retrying according to ClassifyReply(). One mutex guards the queue, the drop counter,
 * the URL and the server name, and it is not held during network work. Destruction refuses new
 * events, then waits until the thread has dealt with those already queued.
 */
#include "Zelk2/Multiplayer/WebhookClient.h"

#include "Shared/Base/DateTime.h"
#include "Shared/Base/Log.h"
#include "Shared/Base/Utf8.h"
#include "Shared/IO/Web/WebRequest.h"
#include "Shared/IO/Web/WebSession.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/ServicePause.h"
#include "Zelk2/UI/TextFormatting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
		/** U+2003 EM SPACE, between an event's emoji and its text. */
		constexpr StringView EmSpace = "\xE2\x80\x83";
		/** U+2002 EN SPACE, after a ranking line's medal or rank. */
		constexpr StringView EnSpace = "\xE2\x80\x82";
		// Written in place of each byte that starts no well-formed sequence.
		constexpr StringView ReplacementCharacter = "\xEF\xBF\xBD";
		// The colours are plain integers, printed in decimal into the embed's "color" member.
		constexpr std::uint32_t StopColor = 15895426;
		constexpr std::uint32_t KillColor = 15895426;
		constexpr std::uint32_t ChatColor = 11056318;
		constexpr std::uint32_t ChampionshipColor = 15905404;

		void append(SmallVectorImpl<char>& buffer, StringView text)
		{
			buffer.append(text.begin(), text.end());
		}

		// `format` follows the formatter's brace rules, so a literal brace in the JSON has to be
		// doubled. The text is built in a temporary string first, then appended.
		template<class... Args>
		void appendFormatted(SmallVectorImpl<char>& buffer, const char* format, const Args&... args)
		{
			const String text = Haxel::format(format, args...);
			append(buffer, text);
		}

		// The view points into `buffer`, so it is good only until the buffer next changes or dies.
		StringView viewOf(const SmallVectorImpl<char>& buffer)
		{
			return StringView(buffer.data(), buffer.size());
		}

		/** The length of the well-formed UTF-8 sequence at `position`, or 0 when it is not one (overlong, surrogate, too large, cut). */
		std::size_t wellFormedLength(StringView text, std::size_t position)
		{
			const auto decoded = Haxel::Utf8::NextChar(text.data(), text.size(), position);
			if (decoded.first == Haxel::Utf8::InvalidCodePoint) {
				return 0;
			}
			const std::size_t length = decoded.second - position;
			const char32_t value = decoded.first;
			// The smallest value that needs this many bytes; anything below it is an overlong
			// form. C0 80, for example, would decode to 0 in two bytes, and 0 is below 0x80.
			const char32_t smallest = (length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000);
			if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
				return 0;
			}
			return length;
		}

		/** Waits out a 429's "Retry-After" in seconds: none 2 s, below 1 s (or no number) 1 s, above 30 s 30 s. */
		std::int32_t retryDelayOf(bool hasRetryAfter, StringView retryAfter)
		{
			if (!hasRetryAfter) {
				return 2000;
			}
			// strtod() reads up to a terminator, which a view need not have, hence the copy.
			const String text(retryAfter);
			char* end = nullptr;
			double seconds = std::strtod(text.data(), &end);
			// `end` stays at the start when no number was read, as with a date in the header. NaN
			// has to be caught here because it passes both comparisons below as false and would
			// reach the integer conversion.
			if (end == text.data() || std::isnan(seconds)) {
				seconds = 0.0;
			}
			if (seconds < 1.0) {
				return 1000;
			}
			if (seconds > 30.0) {
				return 30000;
			}
			// Only 1 to 30 seconds get here, so the conversion cannot overflow: "1.5" gives 1500.
			return std::int32_t(seconds * 1000.0);
		}
	}

	// Appends `text` as the inside of a JSON string; the caller writes the surrounding quotes.
	// Bytes from 0x80 up are copied only as whole well-formed sequences, so malformed input cannot
	// make the body invalid UTF-8.
	void JsonEscapeString(SmallVectorImpl<char>& buffer, StringView text)
	{
		for (std::size_t i = 0; i < text.size();) {
			const char c = text[i];
			if (std::uint8_t(c) >= 0x80) {
				const std::size_t length = wellFormedLength(text, i);
				if (length == 0) {
					append(buffer, ReplacementCharacter);
					// Skips one byte only, so that decoding can pick up again at the very next
					// one. A three-byte sequence cut after two bytes therefore yields two
					// replacement characters.
					i++;
				} else {
					buffer.append(text.data() + i, text.data() + i + length);
					i += length;
				}
				continue;
			}
			switch (c) {
				case '\t': append(buffer, "\\t"); break;
				case '\n': append(buffer, "\\n"); break;
				// Dropped, so "\r\n" comes out as a single escaped newline.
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
			i++;
		}
	}

	WebhookClient::WebhookClient(NetworkManager* server) : _server(server), _enabledEvents(0), _stopping(false), _droppedWhileFull(0)
	{
		// Runs before the thread starts, so the first batch already finds its URL and server name.
		Configure();
		if (!_thread.Run(OnDeliveryThread, this)) {
			LOGE("Cannot start the webhook delivery thread, no event will be posted");
		}
	}

	WebhookClient::~WebhookClient()
	{
		std::size_t remaining;
		{
			// Setting the flag under the mutex keeps the delivery thread from missing the wake-up
			// between testing its condition and going to sleep. It also makes `remaining` final,
			// since Enqueue() tests the flag under the same lock. A batch already taken off the
			// queue is not counted.
			std::lock_guard<std::mutex> lock(_mutex);
			_stopping.store(true, std::memory_order_release);
			remaining = _queue.size();
		}
		_condition.notify_all();
		// Delivering them can take a while: a stopping server says why it waits.
		if (remaining > 0) {
			LOGI("Posting {} remaining webhook event(s) before stopping", remaining);
		}
		// The thread uses this object's members until it returns, so they must not be destroyed
		// before the join.
		static_cast<void>(_thread.Join());
	}

	// Reads the configuration into the copies the other methods use. The name loses its formatting
	// codes and outer whitespace and is cut to its length limit before the lock is taken, so the
	// mutex is held only for the two assignments.
	void WebhookClient::Configure()
	{
		const ServerConfiguration& configuration = _server->GetServerConfiguration();
		_enabledEvents.store(configuration.WebhookEvents, std::memory_order_relaxed);
		const String stripped = UI::StripFormatting(configuration.ServerName);
		StringView name = StringView(stripped).trimmed(TrimmedCharacters);
		name = name.prefix(Haxel::Utf8::CutPosition(name.data(), name.size(), MaxServerNameLength));
		std::lock_guard<std::mutex> lock(_mutex);
		_url = configuration.WebhookUrl;
		_serverName = String(name);
	}

	// Takes a finished JSON embed. Once stopping has begun the event is discarded; otherwise the
	// queue could keep growing while the destructor waits for it to drain. A full queue gives up
	// its oldest entry, so its length never passes MaxQueuedEvents.
	void WebhookClient::Enqueue(String&& event)
	{
		{
			std::lock_guard<std::mutex> lock(_mutex);
			if (_stopping.load(std::memory_order_acquire)) {
				return;
			}
			if (_queue.size() >= MaxQueuedEvents) {
				// Once for each time the queue fills; later drops are counted, so that a service that is
				// down for long cannot fill the log with one line per event.
				if (_droppedWhileFull++ == 0) {
					LOGW("Webhook event queue is full, dropping the oldest event");
				}
				_queue.erase(_queue.begin());
			}
			_queue.push_back(std::move(event));
		}
		_condition.notify_all();
	}

	void WebhookClient::OnDeliveryThread(void* argument)
	{
		static_cast<WebhookClient*>(argument)->RunDelivery();
	}

	// Each round takes up to MaxEventsPerPost events under the lock and posts them without it.
	// While running, rounds are spaced by PostIntervalMs; while stopping, they follow each other
	// directly until the queue is empty.
	void WebhookClient::RunDelivery()
	{
		Vorn::Thread::SetCurrentName("Webhook delivery");
		while (true) {
			SmallVector<String, MaxEventsPerPost> batch;
			bool stopping;
			bool moreQueued;
			String url;
			String serverName;
			{
				std::unique_lock<std::mutex> lock(_mutex);
				_condition.wait(lock, [this] { return !_queue.empty() || _stopping.load(std::memory_order_acquire); });
				// Read under the same lock as `moreQueued`. If both say stopping and nothing left,
				// no event can arrive later and the thread may end. If the stop comes only after
				// this point, the next round's wait returns at once and that round sees it.
				stopping = _stopping.load(std::memory_order_acquire);
				const std::size_t count = std::min(_queue.size(), MaxEventsPerPost);
				for (std::size_t i = 0; i < count; i++) {
					batch.push_back(std::move(_queue[i]));
				}
				_queue.erase(_queue.begin(), _queue.begin() + count);
				moreQueued = !_queue.empty();
				// The first drop was logged by Enqueue(), so only the rest are reported: five
				// drops give one warning there and "4 more" here.
				if (count != 0 && _droppedWhileFull > 1) {
					LOGW("Webhook event queue was full, dropped {} more event(s)", _droppedWhileFull - 1);
				}
				if (count != 0) {
					_droppedWhileFull = 0;
				}
				// Copies let Configure() and Enqueue() proceed while a slow request is running.
				url = _url;
				serverName = _serverName;
			}
			// Without a URL the events go nowhere, by design of the configuration.
			if (!batch.empty() && !url.empty()) {
				SendBatch(ArrayView<const String>(batch.data(), batch.size()), url, serverName);
			}
			if (!stopping) {
				static_cast<void>(PauseUnlessStopping(PostIntervalMs));
			} else if (!moreQueued) {
				return;
			}
		}
	}

	// Sleeps in slices of at most PauseStepMs, so a stop is noticed after about one slice rather
	// than after the whole pause. With slices of 100, a pause of 250 would run as 100, 100 and 50.
	// Returns false when stopping.
	bool WebhookClient::PauseUnlessStopping(std::int32_t milliseconds) const
	{
		for (std::int32_t waited = 0; waited < milliseconds; waited += PauseStepMs) {
			if (_stopping.load(std::memory_order_acquire)) {
				return false;
			}
			ServicePause::For(std::min(PauseStepMs, milliseconds - waited));
		}
		return !_stopping.load(std::memory_order_acquire);
	}

	WebhookClient::ReplyOutcome WebhookClient::ClassifyReply(std::int32_t status, bool hasRetryAfter, StringView retryAfter)
	{
		// Has to come before the test for 400 and above, which would otherwise give the batch up
		// instead of waiting.
		if (status == 429) {
			return {ReplyAction::RetryLater, retryDelayOf(hasRetryAfter, retryAfter)};
		}
		if (status >= 200 && status <= 299) {
			return {ReplyAction::Delivered, 0};
		}
		// Any other status from 400 up, 503 included, ends the batch without another attempt.
		if (status >= 400) {
			return {ReplyAction::Rejected, 0};
		}
		// Left over are status 0, which SendBatch() passes when there is no response, and codes
		// such as 302.
		return {ReplyAction::Failed, FailurePauseMs};
	}

	String WebhookClient::BuildPostBody(StringView serverName, ArrayView<const String> batch)
	{
		SmallVector<char, 2048> body;
		append(body, "{\"username\":\"");
		JsonEscapeString(body, serverName);
		// The empty "parse" list keeps mentions written in names or chat from notifying anyone.
		append(body, "\",\"allowed_mentions\":{\"parse\":[]},\"embeds\":[");
		for (std::size_t i = 0; i < batch.size(); i++) {
			if (i != 0) {
				body.push_back(',');
			}
			// Events are complete JSON objects already, so they go in unescaped; escaping them
			// again would break them.
			append(body, batch[i]);
		}
		append(body, "]}");
		return String(viewOf(body));
	}

	void WebhookClient::SendBatch(ArrayView<const String> batch, StringView url, StringView serverName)
	{
		const String body = BuildPostBody(serverName, batch);
		// Decided once per batch: a batch begun while stopping gets a single attempt, so that an
		// unreachable service holds up shutdown less. A stop that comes later shortens the pauses
		// but not the number of attempts.
		const std::int32_t attempts = (_stopping.load(std::memory_order_acquire) ? 1 : Attempts);
		for (std::int32_t attempt = 0; attempt < attempts; attempt++) {
			Haxel::IO::WebSession session = Haxel::IO::WebSession::GetDefault();
			Haxel::IO::WebRequest request = session.CreateRequest(url);
			request.SetMethod("POST");
			request.SetData(body, "application/json");
			request.SetTimeout(RequestTimeoutMs);
			request.SetMaxBodySize(MaxReplySize);
			const Haxel::IO::WebRequestResult result = request.Execute();
			const Haxel::IO::WebResponse response = request.GetResponse();
			const std::int32_t status = (response ? response.GetResponseCode() : 0);
			// Presence is passed separately because a missing header and an unreadable one lead to
			// different delays.
			const bool hasRetryAfter = (response && !response.GetHeaderValues("Retry-After").empty());
			const ReplyOutcome outcome = ClassifyReply(status, hasRetryAfter, hasRetryAfter ? StringView(response.GetHeader("Retry-After")) : StringView());
			switch (outcome.Action) {
				case ReplyAction::Delivered:
					return;
				case ReplyAction::Rejected:
					LOGW("Failed to deliver {} webhook event(s): Request rejected (HTTP {})", batch.size(), status);
					return;
				case ReplyAction::RetryLater:
					static_cast<void>(PauseUnlessStopping(outcome.DelayMs));
					// Leaves only the switch; the loop then goes on to the next attempt with the
					// same body.
					break;
				case ReplyAction::Failed:
					LOGW("Failed to deliver {} webhook event(s): {}", batch.size(), result.Message);
					static_cast<void>(PauseUnlessStopping(outcome.DelayMs));
					break;
			}
		}
		LOGW("Dropped {} webhook event(s) after {} failed attempt(s)", batch.size(), attempts);
	}

	String WebhookClient::BuildEmbed(StringView text, std::uint32_t color) const
	{
		return BuildEmbedWithFields(text, {}, color);
	}

	String WebhookClient::BuildServerStatusEmbed(StringView text, const Field (&fields)[2]) const
	{
		return BuildEmbedWithFields(text, ArrayView<const Field>(fields, 2), ServerStatusColor);
	}

	// Locks the mutex itself, so it must not be called with the mutex held. The handlers call it
	// while preparing the argument of Enqueue(), before that method takes the lock.
	String WebhookClient::BuildEmbedWithFields(StringView text, ArrayView<const Field> fields, std::uint32_t color) const
	{
		String serverName;
		{
			std::lock_guard<std::mutex> lock(_mutex);
			serverName = _serverName;
		}
		SmallVector<char, 512> buffer;
		buffer.push_back('{');
		// Each optional part brings its own trailing comma. That always fits, because the
		// timestamp and colour follow unconditionally.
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
		// Offset 0 keeps the time in UTC, as the "Z" written below claims.
		const Haxel::DateTime now = Haxel::DateTime::FromUnixMilliseconds(Haxel::DateTime::UnixMillisecondsNow(), 0);
		// The month counts from 0, so January is written as 01. Of the three closing braces, the
		// first ends the colour's placeholder and the other two give the object's literal brace.
		appendFormatted(buffer, "\"timestamp\":\"{:.4}-{:.2}-{:.2}T{:.2}:{:.2}:{:.2}Z\",\"color\":{}}}", now.year, now.month + 1, now.day, now.hour,
			now.minute, now.second, color);
		return String(viewOf(buffer));
	}

	// Puts a backslash before markdown characters so that a name cannot end the bold text around
	// it: a_b* becomes a\_b\*. JsonEscapeString() later doubles these backslashes for JSON.
	// Working byte by byte is fine, as ASCII values never occur inside a multi-byte UTF-8
	// sequence.
	void WebhookClient::AppendEscapedName(SmallVectorImpl<char>& buffer, StringView name)
	{
		const String stripped = UI::StripFormatting(name);
		for (char c : StringView(stripped).trimmed(TrimmedCharacters)) {
			switch (c) {
				// A line break inside the name would split the event's line.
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

	// Appends one line per entry in the order given; nothing is sorted here. An empty `unit`
	// leaves the values out.
	void WebhookClient::AppendRankingList(SmallVectorImpl<char>& buffer, ArrayView<const RankingEntry> entries, StringView unit)
	{
		static constexpr StringView Medals[] = {"\xF0\x9F\xA5\x87", "\xF0\x9F\xA5\x88", "\xF0\x9F\xA5\x89"};
		const std::size_t shown = std::min(entries.size(), MaxRankingLines);
		for (std::size_t i = 0; i < shown; i++) {
			append(buffer, "\n-# ");
			// There are only three medals; the fourth entry shows its number, as `4.`.
			if (i < 3) {
				append(buffer, Medals[i]);
			} else {
				appendFormatted(buffer, "`{}.`", i + 1);
			}
			append(buffer, EnSpace);
			AppendEscapedName(buffer, entries[i].Name);
			if (!unit.empty()) {
				appendFormatted(buffer, " \xE2\x80\x94 {} ", entries[i].Value);
				// Drops the plural "s" for a value of exactly 1: "points" becomes "point".
				append(buffer, (entries[i].Value == 1 && unit.hasSuffix('s') ? unit.exceptSuffix(1) : unit));
			}
		}
		if (entries.size() > shown) {
			// The literal is split because a hex escape takes every hex digit that follows, and
			// the "a" of "and" is one.
			appendFormatted(buffer, "\n-# \xE2\x80\xA6" "and {} more", entries.size() - shown);
		}
	}

	// Has to be called before the destructor begins, since Enqueue() refuses events from then on;
	// the destructor then waits for this one as well.
	void WebhookClient::OnServerStopped()
	{
		if (!IsEventEnabled(WebhookEventType::ServerLifecycle)) {
			return;
		}
		SmallVector<char, 256> text;
		append(text, "\xF0\x9F\x94\xB4");
		append(text, EmSpace);
		append(text, "**");
		AppendEscapedName(text, _server->GetServerConfiguration().ServerName);
		append(text, "** has been stopped");
		Enqueue(BuildEmbed(viewOf(text), StopColor));
	}

	void WebhookClient::OnChampionshipEnded(StringView winnerName, std::int32_t points, ArrayView<const RankingEntry> ranking)
	{
		if (!IsEventEnabled(WebhookEventType::ChampionshipEnded)) {
			return;
		}
		SmallVector<char, 512> text;
		append(text, "\xF0\x9F\x91\x91");
		append(text, EmSpace);
		append(text, "**");
		AppendEscapedName(text, winnerName);
		appendFormatted(text, "** won the championship with **{}** points!", points);
		if (!ranking.empty()) {
			AppendRankingList(text, ranking, "points");
		}
		Enqueue(BuildEmbed(viewOf(text), ChampionshipColor));
	}

	void WebhookClient::OnChatMessage(StringView senderName, StringView message, bool isAdministrator)
	{
		if (!IsEventEnabled(WebhookEventType::ChatMessages)) {
			return;
		}
		const String stripped = UI::StripFormatting(message);
		StringView line = StringView(stripped).trimmed(TrimmedCharacters);
		// A message made only of formatting codes or whitespace posts nothing.
		if (line.empty()) {
			return;
		}
		// Noted before shortening, because afterwards the length no longer tells whether the
		// ellipsis is due.
		const bool cut = (line.size() > MaxChatMessageLength);
		line = line.prefix(Haxel::Utf8::CutPosition(line.data(), line.size(), MaxChatMessageLength));

		SmallVector<char, 1024> text;
		append(text, "\xF0\x9F\x92\xAC");
		append(text, EmSpace);
		if (isAdministrator) {
			append(text, "\xF0\x9F\x9B\xA1\xEF\xB8\x8F");
			append(text, EmSpace);
		}
		append(text, "**");
		AppendEscapedName(text, senderName);
		append(text, ":** ");
		append(text, line);
		if (cut) {
			append(text, "\xE2\x80\xA6");
		}
		Enqueue(BuildEmbed(viewOf(text), ChatColor));
	}

	void WebhookClient::OnPlayerRoasted(StringView victimName, StringView killerName)
	{
		if (!IsEventEnabled(WebhookEventType::PlayerRoasted)) {
			return;
		}
		SmallVector<char, 256> text;
		append(text, "\xF0\x9F\x94\xA5");
		append(text, EmSpace);
		append(text, "**");
		AppendEscapedName(text, victimName);
		// An empty killer name selects the environment wording; both branches close the bold text
		// opened before the victim's name.
		if (!killerName.empty()) {
			append(text, "** was roasted by **");
			AppendEscapedName(text, killerName);
			append(text, "**");
		} else {
			append(text, "** was roasted by the environment");
		}
		Enqueue(BuildEmbed(viewOf(text), KillColor));
	}
}
