# bash completion for quorvin-recover
_quorvin_recover_devices() {
  local d
  for d in /dev/sd[a-z]* /dev/mmcblk[0-9]* /dev/nvme[0-9]*n[0-9]* /dev/loop[0-9]*; do
    [ -b "$d" ] && printf '%s\n' "$d"
  done
}

_quorvin_recover() {
  local cur prev words cword
  _init_completion || return

  local commands="devices scan restore image"
  local options="--to --types --exclude --size --json --deleted --only --partition
    --deep --check-pictures --no-dates --hash --skip-existing --keep-folders --code-page --retries --resume --no-trailer
    --no-prompt --yes --progress --quiet --help --version"

  case $prev in
    --to | -t)
      _filedir -d
      return ;;
    --hash)
      COMPREPLY=($(compgen -W 'sha256 md5 none' -- "$cur"))
      return ;;
    --code-page)
      COMPREPLY=($(compgen -W '437 850' -- "$cur"))
      return ;;
    --progress)
      COMPREPLY=($(compgen -W 'auto bar lines none' -- "$cur"))
      return ;;
    --types | --exclude)
      # a comma-separated list: complete its last item
      local head="" item=$cur
      [[ $cur == *,* ]] && head=${cur%,*}, item=${cur##*,}
      COMPREPLY=($(compgen -P "$head" -W 'images video audio jpg cr2 cr3 dng nef orf raf arw tif mrw heic avif webp png avi mov mp4 mpg 3gp mts m2ts insv lrv mp3 wav ogg opus flac m4a' -- "$item"))
      compopt -o nospace
      return ;;
    --size | --only | --partition | --retries)
      return ;;
  esac

  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      devices | scan | restore | image) command=${words[i]}; break ;;
    esac
  done

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  case $command in
    "")
      COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
    scan | restore)
      COMPREPLY=($(compgen -W "$(_quorvin_recover_devices)" -- "$cur"))
      _filedir '@(img|dd|raw|bin|iso)' ;;
    image)
      # the device first, then the image file to write
      local args=0
      for ((i = i + 1; i < cword; i++)); do
        [[ ${words[i]} != -* ]] && args=$((args + 1))
      done
      if ((args == 0)); then
        COMPREPLY=($(compgen -W "$(_quorvin_recover_devices)" -- "$cur"))
      else
        _filedir '@(img|dd|raw|bin|iso)'
      fi ;;
  esac
} &&
  complete -F _quorvin_recover quorvin-recover
