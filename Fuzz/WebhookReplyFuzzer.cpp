// Arbitrary replies of a webhook service: an HTTP status from the first two bytes, and a
// "Retry-After" value from the rest when the third byte says there is one. Any crash or sanitizer
// report is a fault; so is a wait outside one to thirty seconds for a 429, a wait for anything else
// but a failed delivery, or a verdict that contradicts the status.

#include "Support/FuzzSupport.h"

#include <Zelk2/Multiplayer/WebhookClient.h>

#include <cstddef>
#include <cstdint>

using Haxel::Containers::StringView;
using Zelk2::Multiplayer::WebhookClient;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 3) {
		return 0;
	}
	const std::int32_t status = std::int32_t(data[0] | data[1] << 8) % 700;
	const bool hasRetryAfter = (data[2] & 1) != 0;
	const StringView retryAfter(reinterpret_cast<const char*>(data + 3), size - 3);
	const WebhookClient::ReplyOutcome outcome = WebhookClient::ClassifyReply(status, hasRetryAfter, retryAfter);
	switch (outcome.Action) {
		case WebhookClient::ReplyAction::RetryLater:
			Fuzzing::Require(status == 429 && outcome.DelayMs >= 1000 && outcome.DelayMs <= 30000);
			break;
		case WebhookClient::ReplyAction::Delivered:
			Fuzzing::Require(status >= 200 && status <= 299 && outcome.DelayMs == 0);
			break;
		case WebhookClient::ReplyAction::Rejected:
			Fuzzing::Require(status >= 400 && status != 429 && outcome.DelayMs == 0);
			break;
		case WebhookClient::ReplyAction::Failed:
			Fuzzing::Require((status < 200 || (status >= 300 && status < 400)) && outcome.DelayMs == WebhookClient::FailurePauseMs);
			break;
	}
	return 0;
}
