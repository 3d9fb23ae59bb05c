# Sourced by run.sh from the checkout's root: prepares a development run.
#
# Without a connection string in the environment or in .env, the program runs
# online against the server stand-in, a file in local-data/ (ignored by git),
# with a development operator account. Its password comes from
# DEFAULT_SUPER_ADMIN_PASSWORD or is generated on the first run and kept,
# readable by the owner only, in local-data/dev-operator-password.

tesmora_env_file_sets() {
  [ -f .env ] && grep -Eq "^[[:space:]]*(export[[:space:]]+)?$1[[:space:]]*=[[:space:]]*['\"]?[^'\"[:space:]#]" .env
}

if [ -z "${MONGODB_URI:-}" ] && [ -z "${MONGODB_SRV_URI:-}" ] &&
  ! tesmora_env_file_sets MONGODB_URI && ! tesmora_env_file_sets MONGODB_SRV_URI; then
  tesmora_dev_dir="$PWD/local-data"
  mkdir -p "$tesmora_dev_dir"
  chmod 700 "$tesmora_dev_dir"
  export MONGODB_URI="file://$tesmora_dev_dir/server.db"

  if [ -z "${DEFAULT_SUPER_ADMIN_USERNAME:-}" ] && ! tesmora_env_file_sets DEFAULT_SUPER_ADMIN_USERNAME; then
    export DEFAULT_SUPER_ADMIN_USERNAME="admin"
  fi
  if [ -n "${DEFAULT_SUPER_ADMIN_PASSWORD:-}" ] || tesmora_env_file_sets DEFAULT_SUPER_ADMIN_PASSWORD; then
    echo "Development operator: ${DEFAULT_SUPER_ADMIN_USERNAME:-(from .env)}, password as set in DEFAULT_SUPER_ADMIN_PASSWORD"
  else
    tesmora_password_file="$tesmora_dev_dir/dev-operator-password"
    if [ ! -s "$tesmora_password_file" ]; then
      (
        umask 077
        head -c 32 /dev/urandom | base64 | tr -d '/+=\n' | head -c 16 >"$tesmora_password_file"
      )
    fi
    chmod 600 "$tesmora_password_file"
    DEFAULT_SUPER_ADMIN_PASSWORD="$(cat "$tesmora_password_file")"
    export DEFAULT_SUPER_ADMIN_PASSWORD
    echo "Development operator: ${DEFAULT_SUPER_ADMIN_USERNAME:-(from .env)}, password $DEFAULT_SUPER_ADMIN_PASSWORD"
    echo "  (kept in local-data/dev-operator-password)"
  fi
  echo "Server stand-in: local-data/server.db"
fi
